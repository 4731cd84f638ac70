#include "config/grant_table.h"

#include <algorithm>

#include "base/glob.h"

namespace quillo::config {

namespace {

struct PluginGrants {
  const char* plugin;
  std::vector<const char*> commands;
};

// The permission sets the pages are granted, by plug-in.
const std::vector<PluginGrants>& granted_commands() {
  static const std::vector<PluginGrants> table = {
      {"app", {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
                "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
                "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
                "set_checked", "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
                "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
                  "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
                  "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
                  "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
                  "cursor_position", "theme", "is_always_on_top", "internal_toggle_maximize"}},
      {"clipboard-manager", {"write_text"}},
      {"dialog", {"ask", "confirm", "message", "save", "open"}},
      {"global-shortcut", {"is_registered", "register", "unregister"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"process", {"exit", "restart"}},
      {"shell", {"execute"}},
      {"store", {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries",
                 "length", "reload", "save"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
  return table;
}

}  // namespace

const std::vector<std::pair<std::string, Grant>>& grant_table() {
  static const auto table = [] {
    std::vector<std::pair<std::string, Grant>> keys;
    const std::vector<std::string> windows = {"main", "recording-indicator"};
    for (const auto& group : granted_commands()) {
      for (const char* command : group.commands) {
        Grant grant{windows, {}};
        if (std::string_view(group.plugin) == "opener" && std::string_view(command) == "open_url") {
          grant.url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
        }
        keys.emplace_back(std::string("plugin:") + group.plugin + "|" + command, std::move(grant));
      }
    }
    return keys;
  }();
  return table;
}

shell::PermissionAnswer check_permission(std::string_view key, std::string_view window_label) {
  for (const auto& [granted_key, grant] : grant_table()) {
    if (granted_key != key) continue;
    bool window_ok = std::any_of(grant.windows.begin(), grant.windows.end(),
                                 [&](const std::string& pattern) { return glob_match(pattern, window_label); });
    if (!window_ok) return {};
    return {true, grant.url_scope};
  }
  return {};
}

}  // namespace quillo::config
