#pragma once

namespace quillo::shell {

// Installed at document start in our pages: window.__quillo with invoke, listen and the
// _dispatch entry that emits call.
extern const char kBridgeScript[];
// The script message handler the bridge posts to.
inline constexpr char kBridgeHandlerName[] = "quillo";

}  // namespace quillo::shell
