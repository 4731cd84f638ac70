#include "base/json_reader.h"

#include <string>

namespace quillo {

namespace {

Error too_deep() { return make_error("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"); }

// `depth` containers hold `value`: true while it nests at most kMaxJsonDepth levels. Stops
// one level past the bound, so that it recurses no deeper than that.
bool within_limit(const Json& value, std::size_t depth) {
  if (!value.is_structured()) return true;
  if (depth >= kMaxJsonDepth) return false;
  for (const auto& member : value) {
    if (!within_limit(member, depth + 1)) return false;
  }
  return true;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  bool nested_too_deep = false;
  // The parser tells how many containers hold each event. From the first container past the
  // bound on, nothing more is built; the parse still reads to the end, once, in linear time.
  auto keep = [&nested_too_deep](int depth, Json::parse_event_t event, Json&) {
    bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= kMaxJsonDepth) nested_too_deep = true;
    return !nested_too_deep;
  };
  Json value = Json::parse(text.begin(), text.end(), keep, false);
  if (nested_too_deep) return too_deep();
  if (value.is_discarded()) return make_error("not valid JSON");
  return value;
}

bool nests_within_limit(const Json& value) { return within_limit(value, 0); }

}  // namespace quillo
