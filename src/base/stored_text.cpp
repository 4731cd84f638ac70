#include "base/stored_text.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/json.h"

namespace quillo {

std::size_t stored_length(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace).size() - 2;
}

bool fits_stored_limit(const std::string& text) {
  // No byte takes more than six as stored ("\u001f"), and escaping only lengthens a text:
  // most texts are decided without a copy.
  if (text.size() <= kMaxStoredTextBytes / 6) return true;
  return text.size() <= kMaxStoredTextBytes && stored_length(text) <= kMaxStoredTextBytes;
}

std::string longer_than_stored_limit() {
  return "longer than " + std::to_string(kMaxStoredTextBytes / 1024) + " KiB (" + std::to_string(kMaxStoredTextBytes) +
         " bytes) as stored";
}

std::string cut_to_stored_limit(const std::string& text) {
  if (fits_stored_limit(text)) return text;
  // The prefixes that end on a character boundary, up to the first that is longer than the
  // limit even unescaped; their stored length grows with them.
  std::vector<std::size_t> ends;
  const std::size_t last = std::min(text.size(), kMaxStoredTextBytes + 1);
  for (std::size_t end = 1; end <= last; ++end) {
    if (end == text.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) ends.push_back(end);
  }
  auto first_too_long = std::partition_point(ends.begin(), ends.end(), [&](std::size_t end) {
    return stored_length(text.substr(0, end)) <= kMaxStoredTextBytes;
  });
  return first_too_long == ends.begin() ? std::string() : text.substr(0, *std::prev(first_too_long));
}

}  // namespace quillo
