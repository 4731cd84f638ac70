#pragma once
// Global hot keys on X11: XGrabKey on the root window for each registered combination.
#include <functional>
#include <memory>

#include "base/result.h"
#include "shell/hotkey.h"

namespace quillo::shell {

class X11Hotkeys {
 public:
  // `display` is the GDK X11 display's Xlib Display*; events arrive through a GDK event filter on the root window and are delivered on the GTK main loop.
  explicit X11Hotkeys(void* xlib_display, std::function<void(const ParsedShortcut&, ShortcutState)> on_event);
  ~X11Hotkeys();
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  Result<void> start();
  Result<void> register_hotkey(const ParsedShortcut& shortcut);
  Result<void> unregister_all();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillo::shell
