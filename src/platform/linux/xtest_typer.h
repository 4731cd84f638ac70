#pragma once
#include <memory>

#include "base/result.h"
#include "platform/linux/borrowed_keycodes.h"
#include "platform/typer.h"

namespace quillo::platform {

// Types through synthetic X key events (XTEST). Characters on the first two levels of the
// current layout use their own keys; any other character goes through a spare keycode
// borrowed from `keycodes`, which outlives the typer. Fails where there is no X display or
// the server lacks XTEST.
Result<std::unique_ptr<Typer>> make_xtest_typer(std::shared_ptr<BorrowedKeycodes> keycodes);

}  // namespace quillo::platform
