#pragma once
// The desktop backend on GTK 3, WebKitGTK 4.1, Ayatana AppIndicator and X11.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/backend.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/tray_indicator.h"
#include "shell/gtk/tray_menu.h"
#include "shell/gtk/windows.h"
#include "shell/gtk/x11_hotkeys.h"

namespace quillo::shell {

class GtkBackend : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  // The native objects, for the tests that drive pages and windows directly.
  WebKitWebContext* web_context() const { return web_context_; }
  WebKitWebView* webview(std::string_view label) const;
  GtkWindow* native_window(std::string_view label) const;

  void set_handlers(BackendHandlers handlers) override;
  Result<void> init(const AppContext& context) override;
  Result<bool> claim_instance(const std::string& identifier) override;
  int run(const AppContext& context, std::function<void()> on_started) override;
  void exit(int status) override;
  void post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override;
  bool has_window(std::string_view label) const override;
  Result<void> show_window(std::string_view label) override;
  Result<void> hide_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> move_window(std::string_view label, double x, double y) override;
  Result<std::optional<Monitor>> primary_monitor() override;
  void emit(const std::string& event, const Json& payload) override;
  void call_page_callback(std::string_view window_label, std::uint64_t id, const Json& message) override;
  Result<void> create_menu_item(const MenuItemSpec& item) override;
  Result<void> create_menu(const std::vector<MenuItemSpec>& items) override;
  Result<void> create_tray(TraySpec spec) override;
  Result<void> set_tray_title(std::string_view id, std::string_view title) override;
  Result<void> set_tray_icon(std::string_view id, const RgbaImage& image) override;
  void set_activation_policy_accessory() override;
  Result<void> start_hotkeys() override;
  Result<void> register_hotkey(const ParsedShortcut& shortcut) override;
  Result<void> unregister_all_hotkeys() override;

 private:
  Result<NativeWindow*> find_window(std::string_view label) const;
  Result<TrayIndicator*> find_tray(std::string_view id) const;
  WebKitWebsiteDataManager* make_data_manager(const std::string& identifier);

  BackendHandlers handlers_;
  std::string product_name_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<NativeWindow>> windows_;  // in the context's order
  TrayMenus menus_;
  std::map<std::string, std::unique_ptr<TrayIndicator>, std::less<>> trays_;
  std::unique_ptr<X11Hotkeys> hotkeys_;
  std::unique_ptr<SingleInstance> instance_;
};

}  // namespace quillo::shell
