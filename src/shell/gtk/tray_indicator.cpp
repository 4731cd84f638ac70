#include "shell/gtk/tray_indicator.h"

#include <libayatana-appindicator/app-indicator.h>

#include <system_error>

#include "platform/dirs.h"
#include "shell/gtk/pixbuf.h"
#include "shell/gtk/tray_menu.h"

namespace quillo::shell {

namespace fs = std::filesystem;

namespace {

Result<void> write_png(const RgbaImage& image, const fs::path& file) {
  GdkPixbuf* pixbuf = wrap_rgba(image);
  if (!pixbuf) return make_error("the tray image is not RGBA of its stated size");
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = "cannot write the tray image: " + std::string(error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(message);
  }
  return ok();
}

Result<fs::path> make_icon_dir() {
  auto base = platform::private_temp_dir();
  if (!base) return Error{base.error()};
  std::string pattern = (*base / "tray-XXXXXX").string();
  if (!g_mkdtemp_full(pattern.data(), 0700)) {
    return make_error("cannot create the tray icon directory in " + base->string() + ": " + g_strerror(errno));
  }
  return fs::path(pattern);
}

// With no StatusNotifierWatcher on the bus AppIndicator falls back to a GtkStatusIcon and
// then looks for its theme path in the default icon theme's search path. That loop
// (libayatana-appindicator 0.5.92, status_icon_changes) runs past the end of the array
// when the path is missing, reading memory until it finds a non-NULL word or faults.
// Putting the directory there first lets its search stop at our entry.
void add_to_icon_search_path(const fs::path& dir) {
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir.c_str());
}

void remove_from_icon_search_path(const fs::path& dir) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  gint kept = 0;
  for (gint i = 0; i < count; ++i) {
    if (g_strcmp0(paths[i], dir.c_str()) == 0) {
      g_free(paths[i]);
    } else {
      paths[kept++] = paths[i];
    }
  }
  if (kept != count) {
    paths[kept] = nullptr;
    gtk_icon_theme_set_search_path(theme, const_cast<const gchar**>(paths), kept);
  }
  g_strfreev(paths);
}

}  // namespace

TrayIndicator::TrayIndicator(fs::path icon_dir, GtkMenu* menu, MenuHandler on_menu_event)
    : icon_dir_(std::move(icon_dir)), menu_(menu), on_menu_event_(std::move(on_menu_event)) {}

Result<std::unique_ptr<TrayIndicator>> TrayIndicator::create(const std::string& indicator_id, GtkMenu* menu,
                                                             const RgbaImage& image, MenuHandler on_menu_event) {
  auto dir = make_icon_dir();
  if (!dir) {
    g_object_unref(menu);
    return Error{dir.error()};
  }
  std::unique_ptr<TrayIndicator> tray(new TrayIndicator(*dir, menu, std::move(on_menu_event)));
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child; child = child->next) {
    g_signal_connect(child->data, "activate", G_CALLBACK(on_activate), tray.get());
  }
  g_list_free(children);

  add_to_icon_search_path(tray->icon_dir_);
  tray->indicator_ = app_indicator_new(indicator_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_theme_path(tray->indicator_, tray->icon_dir_.c_str());
  if (auto shown = tray->set_icon(image); !shown) return Error{shown.error()};
  // Hosts open the menu on a left click; AppIndicator offers no other choice.
  app_indicator_set_menu(tray->indicator_, menu);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

TrayIndicator::~TrayIndicator() {
  if (indicator_) g_object_unref(indicator_);
  g_object_unref(menu_);
  remove_from_icon_search_path(icon_dir_);
  remove_files();
}

void TrayIndicator::on_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<TrayIndicator*>(self);
  if (tray->on_menu_event_) tray->on_menu_event_(TrayMenus::item_id(GTK_WIDGET(item)));
}

Result<void> TrayIndicator::set_title(std::string_view title) {
  std::string text(title);
  // The empty text removes the label.
  app_indicator_set_label(indicator_, text.c_str(), text.c_str());
  // Hosts that draw no label may show the Title instead (xfce4-panel as the icon's tooltip).
  // Without a state it is the application's name, as before any title was set.
  app_indicator_set_title(indicator_, text.empty() ? g_get_application_name() : text.c_str());
  return ok();
}

Result<void> TrayIndicator::set_icon(const RgbaImage& image) {
  // A new name each time: hosts cache icons by name.
  std::string name = "tray-icon-" + std::to_string(++icon_serial_);
  fs::path file = icon_dir_ / (name + ".png");
  if (auto written = write_png(image, file); !written) return written;
  app_indicator_set_icon_full(indicator_, name.c_str(), "");
  std::error_code ignored;
  if (!icon_file_.empty()) fs::remove(icon_file_, ignored);
  icon_file_ = file;
  return ok();
}

void TrayIndicator::remove_files() {
  std::error_code ignored;
  fs::remove_all(icon_dir_, ignored);
}

}  // namespace quillo::shell
