#include "base/glob.h"

#include <algorithm>

namespace quillo {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(const std::vector<std::string>& scope, std::string_view url) {
  return std::any_of(scope.begin(), scope.end(), [&](const std::string& pattern) { return glob_match(pattern, url); });
}

}  // namespace quillo
