#include "base/json_reader.h"

namespace quillo {

namespace {

// Follows the parse event by event without building anything and stops at the first
// array or object one level too deep, or at the first syntax error.
class DepthCheck {
 public:
  bool too_deep = false;
  bool malformed = false;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool key(Json::string_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    malformed = true;
    return false;
  }

 private:
  std::size_t depth_ = 0;

  bool open() {
    if (++depth_ <= kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  }
  bool close() {
    --depth_;
    return true;
  }
};

Error too_deep() { return make_error("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"); }

}  // namespace

Result<Json> parse_json(std::string_view text) {
  DepthCheck check;
  Json::sax_parse(text.begin(), text.end(), &check);
  if (check.too_deep) return too_deep();
  if (check.malformed) return make_error("not valid JSON");
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return make_error("not valid JSON");
  return value;
}

bool nests_within_limit(std::string_view text) {
  DepthCheck check;
  Json::sax_parse(text.begin(), text.end(), &check);
  return !check.too_deep;
}

}  // namespace quillo
