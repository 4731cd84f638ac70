#pragma once
#include <cstddef>
#include <string>

namespace quillo::shell {

// The longest call the bridge reads, in UTF-16 units of its JSON text (never more than its
// UTF-8 bytes): twice the longest text a command stores, and short enough to be read on
// the main loop in a few milliseconds.
inline constexpr std::size_t kMaxBridgeMessageLength = 512 * 1024;

// The answer to a longer call, in the page and on the native side alike.
std::string bridge_message_too_long();

// Installed at document start in our pages: window.__quillo with invoke, listen and the
// _dispatch entry that emits call.
const std::string& bridge_script();
// The script message handler the bridge posts to.
inline constexpr char kBridgeHandlerName[] = "quillo";

}  // namespace quillo::shell
