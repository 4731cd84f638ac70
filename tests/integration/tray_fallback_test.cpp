// The tray on a desktop with no StatusNotifier host: AppIndicator falls back to a status
// icon, which looks up our icon directory in the icon theme's search path. That lookup
// overruns the path array when the directory is missing from it (and crashed the process
// now and then), so the directory must be there before the fallback, once, and leave with
// the tray.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "shell/gtk/tray_indicator.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop_session.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

int times_on_search_path(const std::filesystem::path& dir) {
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
  int found = 0;
  for (gint i = 0; i < count; ++i) found += dir == paths[i];
  g_strfreev(paths);
  return found;
}

// The status icon's X11 tray window, the sign that the fallback has run.
bool status_icon_exists() {
  GList* toplevels = gtk_window_list_toplevels();
  bool found = false;
  for (GList* window = toplevels; window; window = window->next) {
    found |= g_strcmp0(G_OBJECT_TYPE_NAME(window->data), "GtkTrayIcon") == 0;
  }
  g_list_free(toplevels);
  return found;
}

// The icon directory is the only one on the search path whose name starts "tray-".
std::filesystem::path tray_icon_dir() {
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
  std::filesystem::path dir;
  for (gint i = 0; i < count; ++i) {
    if (std::filesystem::path(paths[i]).filename().string().rfind("tray-", 0) == 0) dir = paths[i];
  }
  g_strfreev(paths);
  return dir;
}

shell::RgbaImage square(std::uint8_t red) {
  shell::RgbaImage image{16, 16, {}};
  for (int i = 0; i < 16 * 16; ++i) image.pixels.insert(image.pixels.end(), {red, 40, 40, 255});
  return image;
}

TEST(TrayFallback, IconDirectoryIsOnTheSearchPathBeforeTheStatusIconLooksForIt) {
  DesktopSession desktop;  // a session bus with no StatusNotifierWatcher on it
  desktop.apply_to_this_process();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Quit"));
  g_object_ref_sink(menu);
  auto tray = shell::TrayIndicator::create("quillo-fallback-test", GTK_MENU(menu), square(200), {});
  ASSERT_TRUE(tray.ok()) << tray.error();

  std::filesystem::path dir = tray_icon_dir();
  ASSERT_FALSE(dir.empty()) << "the icon directory is not on the search path after the tray was made";
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(times_on_search_path(dir), 1);

  ASSERT_TRUE(pump_until(status_icon_exists, 30s)) << "no status icon after the fallback";
  // A new icon makes the status icon look again.
  ASSERT_TRUE((*tray)->set_icon(square(20)).ok());
  EXPECT_EQ(times_on_search_path(dir), 1);

  tray->reset();
  EXPECT_EQ(times_on_search_path(dir), 0);
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace quillo::test
