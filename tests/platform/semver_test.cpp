#include "platform/semver.h"

#include <gtest/gtest.h>

namespace quillo::platform {
namespace {

struct Ordering {
  const char* lower;
  const char* higher;
};

TEST(SemVer, PrecedenceFollowsTheStandard) {
  const Ordering cases[] = {
      {"1.1.3", "1.1.4"},
      {"1.1.3", "1.2.0"},
      {"1.9.9", "2.0.0"},
      {"1.1.9", "1.1.10"},  // numbers, not text
      {"1.2.0-rc.1", "1.2.0"},
      {"1.2.0-alpha", "1.2.0-alpha.1"},
      {"1.2.0-alpha.1", "1.2.0-alpha.beta"},  // numeric before alphanumeric
      {"1.2.0-alpha.beta", "1.2.0-beta"},
      {"1.2.0-beta.2", "1.2.0-beta.11"},
      {"1.2.0-rc.1", "1.2.0-rc.1a"},
      {"1.1.3", "1.2.0-rc.1"},
      {"18446744073709551614.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& c : cases) {
    auto lower = parse_semver(c.lower);
    auto higher = parse_semver(c.higher);
    ASSERT_TRUE(lower && higher) << c.lower << " / " << c.higher;
    EXPECT_TRUE(compare_precedence(*lower, *higher) < 0) << c.lower << " < " << c.higher;
    EXPECT_TRUE(compare_precedence(*higher, *lower) > 0) << c.higher << " > " << c.lower;
  }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  auto a = parse_semver("1.2.0+build.5");
  auto b = parse_semver("1.2.0+other");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(compare_precedence(*a, *b) == 0);
  EXPECT_EQ(a->build, "build.5");
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                           "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.x", "-1.2.3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(text).ok()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quillo::platform
