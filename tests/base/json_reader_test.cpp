#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "support/deep_json.h"

namespace quillo {
namespace {

using test::deep_arrays;
using test::deep_objects;

TEST(JsonReader, RefusesNestingPastTheLimitAndReadsEverythingUpToIt) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // empty: read
  };
  const std::string too_deep = "nested deeper than 64 levels";
  const Case cases[] = {
      {"a scalar", "\"Straße\"", ""},
      {"arrays at the limit", deep_arrays(64), ""},
      {"objects at the limit", deep_objects(64), ""},
      {"both, mixed, at the limit", deep_objects(32, deep_arrays(32)), ""},
      {"siblings each at the limit", "[" + deep_arrays(63) + "," + deep_objects(63) + "]", ""},
      {"arrays one past", deep_arrays(65), "nested deeper than 64 levels"},
      {"objects one past", deep_objects(65), "nested deeper than 64 levels"},
      {"mixed one past", deep_arrays(33, deep_objects(32)), "nested deeper than 64 levels"},
      {"100,000 arrays", deep_arrays(100000), "nested deeper than 64 levels"},
      {"200,000 objects", deep_objects(200000), "nested deeper than 64 levels"},
      // Too deep is found before the text turns out to be cut off.
      {"100,000 unclosed arrays", std::string(100000, '['), "nested deeper than 64 levels"},
      {"unclosed within the limit", std::string(10, '['), "not valid JSON"},
      {"not JSON", "<html>", "not valid JSON"},
      {"two values", "{} {}", "not valid JSON"},
      {"empty", "", "not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_json(c.text);
    if (*c.error) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), c.error);
      // The same bound for a value about to be written, where the text is JSON at all.
      Json built = Json::parse(c.text, nullptr, false);
      if (!built.is_discarded()) {
        EXPECT_EQ(nests_within_limit(built), std::string(c.error) != too_deep);
      }
    } else {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(*parsed, Json::parse(c.text));
      EXPECT_TRUE(nests_within_limit(*parsed));
    }
  }
}

}  // namespace
}  // namespace quillo
