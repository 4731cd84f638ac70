#pragma once
#include <string_view>

namespace quillo {

// Writes the message as one line to stderr and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quillo
