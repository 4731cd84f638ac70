#pragma once
// Reading JSON that comes from outside (stored files, the pages' messages, replies): a value
// nested deeper than any document of ours is refused before anything of it is built, since
// copying or comparing such a value recurses once per level.
#include <cstddef>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace quillo {

// Every document the application writes or reads nests far less than this.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The value of `text`; an error that says "not valid JSON" or "nested deeper than 64
// levels". Linear in the length of the text, whatever its shape.
Result<Json> parse_json(std::string_view text);

// Whether a value (one we are about to write) nests at most kMaxJsonDepth levels.
bool nests_within_limit(const Json& value);

}  // namespace quillo
