// TEMPORARY: placeholder until the X11 key-grab implementation lands; it refuses every
// registration so that nothing pretends to work.
#include "shell/gtk/x11_hotkeys.h"

namespace quillo::shell {

X11Hotkeys::X11Hotkeys(void*, std::function<void(const ParsedShortcut&, ShortcutState)>) {}
X11Hotkeys::~X11Hotkeys() = default;

Result<void> X11Hotkeys::start() { return ok(); }

Result<void> X11Hotkeys::register_hotkey(const ParsedShortcut&) {
  return make_error("global shortcuts are not available yet");
}

Result<void> X11Hotkeys::unregister_all() { return ok(); }

}  // namespace quillo::shell
