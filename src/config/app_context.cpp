#include "config/app_context.h"

#include "config/asset_table.h"
#include "config/build_settings.h"
#include "config/embedded_assets.h"
#include "config/grant_table.h"

namespace quillo::config {

namespace {

shell::WindowSpec main_window() {
  shell::WindowSpec w;
  w.label = "main";
  w.url = "index.html";
  w.title = kProductName;
  w.width = 710;
  w.height = 970;
  w.min_width = 700;
  w.min_height = 500;
  w.transparent = true;
  return w;
}

shell::WindowSpec indicator_window() {
  shell::WindowSpec w;
  w.label = "recording-indicator";
  w.url = "/recording-indicator";
  w.title = "";
  w.width = 120;
  w.height = 56;
  w.x = 20;
  w.y = 20;
  w.transparent = true;
  w.visible = false;
  w.focus = false;
  w.resizable = false;
  w.decorations = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  return w;
}

}  // namespace

std::string updater_endpoint() {
  return std::string(build::kBackendUrl) + "/storage/v1/object/public/releases/latest.json";
}

shell::AppContext build_app_context() {
  shell::AppContext context;
  context.product_name = kProductName;
  context.version = kVersion;
  context.identifier = kIdentifier;
  context.windows = {main_window(), indicator_window()};
  auto icon = window_icon_rgba();
  context.window_icon = {kWindowIconSize, kWindowIconSize, {icon.begin(), icon.end()}};
  context.backend_url = build::kBackendUrl;
  context.plugin_settings = {
      {"updater", {{"endpoints", Json::array({updater_endpoint()})}, {"pubkey", build::kUpdaterPubkey}}}};
  context.load_asset = [](std::string_view path) { return serve_asset(embedded_assets(), path); };
  context.check_permission = check_permission;
  return context;
}

}  // namespace quillo::config
