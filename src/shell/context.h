#pragma once
// What the application hands the shell before the event loop starts: identity, windows,
// permissions, plug-in settings and the embedded page files.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "shell/image.h"

namespace quillo::shell {

struct WindowSpec {
  std::string label;
  std::string url;  // page path, served from the embedded assets
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool transparent = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct ServedAsset {
  std::string mime_type;
  std::string body;  // decompressed bytes
};

struct PermissionAnswer {
  bool allowed = false;
  std::vector<std::string> url_scope;  // patterns of the matching grant, if it has any
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSpec> windows;
  Json plugin_settings;
  // The icon of every window that has none of its own.
  RgbaImage window_icon;
  // The hosted backend that the pages may connect to beside their own origin.
  std::string backend_url;
  // Looks a page path up; unknown paths are the caller's business (the server falls back).
  std::function<std::optional<ServedAsset>(std::string_view path)> load_asset;
  // For "plugin:<name>|<command>" keys: may the window with this label call it?
  std::function<PermissionAnswer(std::string_view key, std::string_view window_label)> check_permission;
};

}  // namespace quillo::shell
