#pragma once
// Unicode helpers over UTF-8 text.
#include <optional>
#include <string>
#include <string_view>

namespace quillo {

bool is_valid_utf8(std::string_view text);

// The bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Full Unicode upper-case mapping, independent of the locale ("ß" becomes "SS").
// nullopt when the text is not valid UTF-8.
std::optional<std::string> to_upper_full(std::string_view text);

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t c);

// Valid UTF-8 without control characters (C0, DEL, C1), format characters (Cf) and
// White_Space: a text that every program it is handed to reads as one word, whole, and
// that reads as what it is.
bool is_one_visible_word(std::string_view text);

// Removes leading and trailing White_Space; invalid UTF-8 is left as it is.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillo
