#include "audio/tray_status.h"

#include "config/embedded_assets.h"

namespace quillo::audio {

std::optional<shell::TrayIcon> main_tray_icon(const shell::App& app) { return app.tray_by_id("main"); }

Result<shell::RgbaImage> tray_image() { return shell::decode_png(config::tray_icon_png()); }

void reset_tray(const shell::App& app) {
  auto tray = main_tray_icon(app);
  if (!tray) return;
  (void)tray->set_title("");
  if (auto image = tray_image()) (void)tray->set_icon(*image);
}

}  // namespace quillo::audio
