#pragma once
#include <memory>

#include "platform/typer.h"
#include "shell/result.h"

namespace quillo::platform {

// Types through synthetic X key events (XTEST). Characters on the first two levels of the
// current layout use their own keys; any other character goes through a spare keycode
// that is mapped to it for the moment and emptied again afterwards.
// Fails where there is no X display or the server lacks XTEST.
Result<std::unique_ptr<Typer>> make_xtest_typer(TyperOptions options);

}  // namespace quillo::platform
