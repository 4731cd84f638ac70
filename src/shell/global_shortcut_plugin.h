#pragma once
// The "global-shortcut" plug-in: the table of registered combinations over the backend's
// hot-key layer, and the one handler that every press and release goes to.
#include <functional>
#include <mutex>
#include <vector>

#include "shell/app.h"

namespace quillo::shell {

class GlobalShortcutPlugin : public Plugin {
 public:
  using Handler = std::function<void(App&, const ParsedShortcut&, ShortcutState)>;

  explicit GlobalShortcutPlugin(Handler handler) : handler_(std::move(handler)) {}

  std::string_view name() const override { return "global-shortcut"; }
  Result<void> setup(App& app) override;

  // Main thread only, never from inside the handler.
  Result<void> register_shortcut(App& app, const ParsedShortcut& shortcut);
  Result<void> unregister_all(App& app);
  bool is_registered(const ParsedShortcut& shortcut) const;

  // Called by the backend on the main thread. The table's lock is not held while the
  // handler runs, so the handler may look at the table.
  void deliver(App& app, const ParsedShortcut& shortcut, ShortcutState state);

 private:
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<ParsedShortcut> registered_;
};

}  // namespace quillo::shell
