#pragma once
// Patterns of window labels and URL scopes.
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

// Glob match where "*" stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

// True when `url` matches one of the scope's patterns.
bool url_in_scope(const std::vector<std::string>& scope, std::string_view url);

}  // namespace quillo
