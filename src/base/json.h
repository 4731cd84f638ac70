#pragma once
#include <nlohmann/json.hpp>

namespace quillo {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace quillo
