#pragma once
// The setup hook and the tray: menu "Show Settings" / "Quit", the icon "main", the
// accessory policy, and the global shortcuts.
#include <optional>
#include <string>

#include "shell/app.h"

namespace quillo::app {

Result<void> setup_app(shell::App& app);

void handle_tray_menu_event(shell::App& app, const std::string& item_id);

std::optional<shell::TrayIcon> main_tray_icon(const shell::App& app);

// The embedded tray image, decoded anew.
Result<shell::RgbaImage> tray_image();

// Empties the tray title and sets the image again, as every path that ends a dictation does.
void reset_tray(const shell::App& app);

}  // namespace quillo::app
