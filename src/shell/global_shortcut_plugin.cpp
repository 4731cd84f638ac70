#include "shell/global_shortcut_plugin.h"

#include <algorithm>

namespace quillo::shell {

Result<void> GlobalShortcutPlugin::setup(App& app) { return app.backend().start_hotkeys(); }

Result<void> GlobalShortcutPlugin::register_shortcut(App& app, const ParsedShortcut& shortcut) {
  std::lock_guard lock(mutex_);
  if (std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end()) {
    return make_error("shortcut " + describe(shortcut) + " is already registered");
  }
  if (auto grabbed = app.backend().register_hotkey(shortcut); !grabbed) return grabbed;
  registered_.push_back(shortcut);
  return ok();
}

Result<void> GlobalShortcutPlugin::unregister_all(App& app) {
  std::lock_guard lock(mutex_);
  registered_.clear();
  return app.backend().unregister_all_hotkeys();
}

bool GlobalShortcutPlugin::is_registered(const ParsedShortcut& shortcut) const {
  std::lock_guard lock(mutex_);
  return std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end();
}

void GlobalShortcutPlugin::deliver(App& app, const ParsedShortcut& shortcut, ShortcutState state) {
  if (!is_registered(shortcut)) return;
  handler_(app, shortcut, state);
}

}  // namespace quillo::shell
