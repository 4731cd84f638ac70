#pragma once
// The tray icon through Ayatana AppIndicator (a StatusNotifierItem on the session bus).
// AppIndicator takes icons by name from a theme path, so each image is written as a PNG
// into a private directory of ours.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/backend.h"

typedef struct _AppIndicator AppIndicator;

namespace quillo::shell {

class TrayIndicator {
 public:
  using MenuHandler = std::function<void(const std::string& item_id)>;

  // Takes the menu reference.
  static Result<std::unique_ptr<TrayIndicator>> create(const std::string& indicator_id, GtkMenu* menu,
                                                       const RgbaImage& image, MenuHandler on_menu_event);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  Result<void> set_title(std::string_view title);
  Result<void> set_icon(const RgbaImage& image);
  // Removes the icon files; the process is about to end.
  void remove_files();

 private:
  TrayIndicator(std::filesystem::path icon_dir, GtkMenu* menu, MenuHandler on_menu_event);
  static void on_activate(GtkMenuItem* item, gpointer self);

  std::filesystem::path icon_dir_;
  GtkMenu* menu_;
  MenuHandler on_menu_event_;
  AppIndicator* indicator_ = nullptr;
  std::filesystem::path icon_file_;
  unsigned icon_serial_ = 0;
};

}  // namespace quillo::shell
