#include "app/setup.h"

#include <memory>

#include "app/shortcuts.h"
#include "audio/tray_status.h"
#include "shell/global_shortcut_plugin.h"

namespace quillo::app {

Result<void> setup_app(shell::App& app) {
  auto& backend = app.backend();
  shell::MenuItemSpec quit{"quit", "Quit", true};
  shell::MenuItemSpec show{"show", "Show Settings", true};
  if (auto r = backend.create_menu_item(quit); !r) return r;
  if (auto r = backend.create_menu_item(show); !r) return r;
  std::vector<shell::MenuItemSpec> menu = {show, quit};
  if (auto r = backend.create_menu(menu); !r) return r;

  auto image = audio::tray_image();
  if (!image) fatal("the embedded tray image does not decode: " + image.error());
  shell::TraySpec tray;
  tray.id = "main";
  tray.menu = menu;
  tray.image = std::move(*image);
  tray.menu_on_left_click = true;
  std::weak_ptr<shell::AppCore> weak = app.core();
  tray.on_menu_event = [weak](const std::string& item_id) {
    if (auto core = weak.lock()) {
      shell::App running(core);
      handle_tray_menu_event(running, item_id);
    }
  };
  // Without a tray the shortcuts are the only way in, so a tray failure does not stop the
  // hook before them; it is handed back once they are registered.
  auto tray_added = app.add_tray(std::move(tray));
  auto after_tray = [&](const std::string& error) {
    return make_error(tray_added ? error : tray_added.error() + "; " + error);
  };

  backend.set_activation_policy_accessory();

  auto hotkeys = std::make_shared<shell::GlobalShortcutPlugin>(handle_shortcut_event);
  if (auto r = app.add_plugin(hotkeys); !r) return after_tray(r.error());

  if (auto r = register_shortcuts(app); !r) return after_tray(r.error());
  return tray_added;
}

void handle_tray_menu_event(shell::App& app, const std::string& item_id) {
  if (item_id == "quit") {
    app.exit(0);
    return;
  }
  if (item_id == "show") show_settings_window(app);
}

void show_settings_window(shell::App& app) {
  if (auto window = app.window_by_label("main")) {
    (void)window->show();
    (void)window->focus();
  }
}

}  // namespace quillo::app
