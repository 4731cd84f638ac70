#include "history/history_codec.h"

#include <unicode/utf8.h>

#include "base/unicode.h"

namespace quillo::history {

namespace {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unexpected value";
  }
}

Error invalid_type(const Json& found, const std::string& expected) {
  return make_error("invalid type: " + describe(found) + ", expected " + expected);
}

Result<std::string> as_string(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

// nlohmann keeps integers beyond 64 bits and anything with a fraction or exponent as floats.
Result<std::uint64_t> as_unsigned(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return invalid_type(value, "an unsigned integer");
}

Result<HistoryItem> decode_object(const Json& object) {
  HistoryItem item;
  bool has_id = false, has_text = false, has_timestamp = false;
  for (const auto& [key, member] : object.items()) {  // byte order of the keys
    if (key == "duration_ms" || key == "timestamp" || key == "word_count") {
      auto number = as_unsigned(member);
      if (!number) return Error{number.error()};
      if (key == "duration_ms") item.duration_ms = *number;
      if (key == "timestamp") item.timestamp = *number, has_timestamp = true;
      if (key == "word_count") item.word_count = *number;
    } else if (key == "id" || key == "text") {
      auto text = as_string(member);
      if (!text) return Error{text.error()};
      if (key == "id") item.id = std::move(*text), has_id = true;
      if (key == "text") item.text = std::move(*text), has_text = true;
    }
  }
  if (!has_id) return make_error("missing field `id`");
  if (!has_text) return make_error("missing field `text`");
  if (!has_timestamp) return make_error("missing field `timestamp`");
  return item;
}

Result<HistoryItem> decode_array(const Json& array) {
  if (array.size() < 3 || array.size() > 5) {
    return make_error("invalid length " + std::to_string(array.size()) + ", expected an item of 3 to 5 elements");
  }
  HistoryItem item;
  auto id = as_string(array[0]);
  if (!id) return Error{id.error()};
  auto text = as_string(array[1]);
  if (!text) return Error{text.error()};
  item.id = std::move(*id);
  item.text = std::move(*text);
  std::uint64_t* numbers[] = {&item.timestamp, &item.duration_ms, &item.word_count};
  for (std::size_t i = 2; i < array.size(); ++i) {
    auto number = as_unsigned(array[i]);
    if (!number) return Error{number.error()};
    *numbers[i - 2] = *number;
  }
  return item;
}

}  // namespace

Result<HistoryList> decode_history_list(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a list of items");
  HistoryList items;
  items.reserve(value.size());
  for (const auto& element : value) {
    Result<HistoryItem> item = element.is_object()  ? decode_object(element)
                               : element.is_array() ? decode_array(element)
                                                    : invalid_type(element, "an item as an object or an array of 3 to 5 elements");
    if (!item) return Error{item.error()};
    items.push_back(std::move(*item));
  }
  return items;
}

Json encode_history_list(const HistoryList& items) {
  Json list = Json::array();
  for (const auto& item : items) {
    list.push_back({{"id", item.id},
                    {"text", item.text},
                    {"timestamp", item.timestamp},
                    {"duration_ms", item.duration_ms},
                    {"word_count", item.word_count}});
  }
  return list;
}

OrderedJson history_list_to_ipc(const HistoryList& items) {
  OrderedJson list = OrderedJson::array();
  for (const auto& item : items) {
    OrderedJson object = OrderedJson::object();
    object["id"] = item.id;
    object["text"] = item.text;
    object["timestamp"] = item.timestamp;
    object["duration_ms"] = item.duration_ms;
    object["word_count"] = item.word_count;
    list.push_back(std::move(object));
  }
  return list;
}

std::uint64_t count_words(const std::string& text) {
  std::uint64_t words = 0;
  bool in_word = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // A byte that is not UTF-8 is no white space, so it belongs to a word.
    bool space = c >= 0 && is_white_space(static_cast<char32_t>(c));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace quillo::history
