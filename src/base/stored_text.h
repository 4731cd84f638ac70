#pragma once
// The longest text the application stores (a setting, a history item's text), measured as
// a stored file holds it: JSON-escaped, other characters as their UTF-8 bytes. An hour of
// speech is about 60 KB; 50 history items at this length stay far below the size up to
// which stored files are read back.
#include <cstddef>
#include <string>

namespace quillo {

inline constexpr std::size_t kMaxStoredTextBytes = 256 * 1024;

// The text's length inside its quotes in a stored file (invalid UTF-8 counted as the
// replacement characters the file gets).
std::size_t stored_length(const std::string& text);

bool fits_stored_limit(const std::string& text);

// "longer than 256 KiB (262144 bytes) as stored", for the errors that refuse a text.
std::string longer_than_stored_limit();

// The longest prefix of valid UTF-8 `text` that fits, ending on a character boundary.
std::string cut_to_stored_limit(const std::string& text);

}  // namespace quillo
