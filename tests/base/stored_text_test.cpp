#include <gtest/gtest.h>

#include "base/stored_text.h"
#include "base/unicode.h"

namespace quillo {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(StoredText, CutsToTheLongestFittingPrefixOnACharacterBoundary) {
  const std::size_t limit = kMaxStoredTextBytes;
  struct Case {
    const char* what;
    std::string text;
    std::size_t kept_bytes;  // the prefix that must remain
  };
  const Case cases[] = {
      {"fits", std::string(limit, 'a'), limit},
      {"plain", std::string(limit + 10, 'a'), limit},
      {"escapes", std::string(limit / 2 + 7, '\n'), limit / 2},            // "\n": two bytes each
      {"six-byte escapes", std::string(limit / 6 + 7, '\x01'), limit / 6},  // "\u0001"
      {"an escape across the limit", std::string(limit - 1, 'a') + "\"b", limit - 1},
      // Three bytes each: 87381 of them make 262143 bytes, one more would not fit.
      {"euro signs", repeated("€", limit / 3 + 5), limit / 3 * 3},
      {"a character across the limit", std::string(limit - 2, 'a') + "€", limit - 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cut = cut_to_stored_limit(c.text);
    EXPECT_EQ(cut.size(), c.kept_bytes);
    EXPECT_EQ(cut, c.text.substr(0, c.kept_bytes));
    EXPECT_TRUE(is_valid_utf8(cut));
    EXPECT_TRUE(fits_stored_limit(cut));
    EXPECT_LE(stored_length(cut), limit);
    EXPECT_EQ(fits_stored_limit(c.text), c.kept_bytes == c.text.size());
  }
}

}  // namespace
}  // namespace quillo
