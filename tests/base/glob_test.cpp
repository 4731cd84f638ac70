#include <gtest/gtest.h>

#include "base/glob.h"

namespace quillo {
namespace {

TEST(GlobMatch, StarsMatchAnyRun) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("http://*", "http://"));
}

}  // namespace
}  // namespace quillo
