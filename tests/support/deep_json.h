#pragma once
// JSON texts nested to a chosen depth, as a hostile page, file or server would send them.
#include <cstddef>
#include <string>

namespace quillo::test {

// `depth` arrays around `inner`: [[[inner]]].
inline std::string deep_arrays(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// `depth` objects: {"a":{"a":...{"a":inner}...}}.
inline std::string deep_objects(std::size_t depth, const std::string& inner = "1") {
  std::string text;
  text.reserve(depth * 6 + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += inner;
  text.append(depth, '}');
  return text;
}

}  // namespace quillo::test
