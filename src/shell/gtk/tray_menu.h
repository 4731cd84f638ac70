#pragma once
// The tray menu's GTK widgets: items made one by one, then put together into menus.
#include <gtk/gtk.h>

#include <map>
#include <string>
#include <vector>

#include "shell/backend.h"

namespace quillo::shell {

class TrayMenus {
 public:
  TrayMenus() = default;
  ~TrayMenus();
  TrayMenus(const TrayMenus&) = delete;
  TrayMenus& operator=(const TrayMenus&) = delete;

  Result<void> create_item(const MenuItemSpec& spec);
  Result<void> create_menu(const std::vector<MenuItemSpec>& items);
  // The menu built last when it holds exactly these items, else a new one; the caller
  // owns the returned reference. Each item carries its id (item_id).
  GtkMenu* take_menu(const std::vector<MenuItemSpec>& items);

  static std::string item_id(GtkWidget* item);

 private:
  GtkWidget* item_for(const MenuItemSpec& spec);
  GtkMenu* build(const std::vector<MenuItemSpec>& items);

  std::map<std::string, GtkWidget*> items_;  // referenced, not yet in a menu
  GtkMenu* menu_ = nullptr;                 // referenced
  std::vector<std::string> menu_ids_;
};

}  // namespace quillo::shell
