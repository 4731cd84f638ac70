#pragma once
// The setup hook and the tray: menu "Show Settings" / "Quit", the icon "main", the
// accessory policy, and the global shortcuts.
#include <string>

#include "shell/app.h"

namespace quillo::app {

Result<void> setup_app(shell::App& app);

void handle_tray_menu_event(shell::App& app, const std::string& item_id);

// Shows the settings window and gives it the focus: "Show Settings", and what a second start
// of the application asks of the running one.
void show_settings_window(shell::App& app);

}  // namespace quillo::app
