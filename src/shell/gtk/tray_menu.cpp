#include "shell/gtk/tray_menu.h"

namespace quillo::shell {

namespace {

constexpr char kItemIdKey[] = "quillo-item-id";

GtkWidget* new_item(const MenuItemSpec& spec) {
  GtkWidget* item = gtk_menu_item_new_with_label(spec.text.c_str());
  gtk_widget_set_sensitive(item, spec.enabled);
  g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(spec.id.c_str()), g_free);
  gtk_widget_show(item);
  return GTK_WIDGET(g_object_ref_sink(item));
}

std::vector<std::string> ids_of(const std::vector<MenuItemSpec>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

}  // namespace

TrayMenus::~TrayMenus() {
  for (auto& [id, item] : items_) g_object_unref(item);
  if (menu_) g_object_unref(menu_);
}

std::string TrayMenus::item_id(GtkWidget* item) {
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  return id ? id : "";
}

Result<void> TrayMenus::create_item(const MenuItemSpec& spec) {
  if (spec.id.empty()) return make_error("a menu item needs an id");
  auto it = items_.find(spec.id);
  if (it != items_.end()) g_object_unref(it->second);
  items_[spec.id] = new_item(spec);
  return ok();
}

GtkWidget* TrayMenus::item_for(const MenuItemSpec& spec) {
  // An item belongs to one menu: the made item is used once, later menus get new ones.
  auto it = items_.find(spec.id);
  if (it == items_.end()) return new_item(spec);
  GtkWidget* item = it->second;
  items_.erase(it);
  return item;
}

GtkMenu* TrayMenus::build(const std::vector<MenuItemSpec>& items) {
  auto* menu = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
  for (const auto& spec : items) {
    GtkWidget* item = item_for(spec);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    g_object_unref(item);  // the menu holds it now
  }
  gtk_widget_show_all(GTK_WIDGET(menu));
  return menu;
}

Result<void> TrayMenus::create_menu(const std::vector<MenuItemSpec>& items) {
  if (menu_) g_object_unref(menu_);
  menu_ = build(items);
  menu_ids_ = ids_of(items);
  return ok();
}

GtkMenu* TrayMenus::take_menu(const std::vector<MenuItemSpec>& items) {
  if (menu_ && menu_ids_ == ids_of(items)) {
    GtkMenu* menu = menu_;
    menu_ = nullptr;
    menu_ids_.clear();
    return menu;
  }
  return build(items);
}

}  // namespace quillo::shell
