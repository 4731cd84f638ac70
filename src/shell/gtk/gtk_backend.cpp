#include "shell/gtk/gtk_backend.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/fatal.h"
#include "platform/dirs.h"
#include "platform/linux/child_environment.h"
#include "shell/default_backend.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/content_security_policy.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_proxy.h"

namespace quillo::shell {

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<GtkBackend>(); }

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend() {
  hotkeys_.reset();
  trays_.clear();
  for (auto& window : windows_) destroy_window(*window);
  windows_.clear();
  if (web_context_) g_object_unref(web_context_);
}

WebKitWebView* GtkBackend::webview(std::string_view label) const {
  auto found = find_window(label);
  return found ? (*found)->view : nullptr;
}

GtkWindow* GtkBackend::native_window(std::string_view label) const {
  auto found = find_window(label);
  return found ? (*found)->window : nullptr;
}

void GtkBackend::set_handlers(BackendHandlers handlers) { handlers_ = std::move(handlers); }

WebKitWebsiteDataManager* GtkBackend::make_data_manager(const std::string& identifier) {
  // localStorage holds the sign-in session: keep it under the data directory so that it
  // survives a restart.
  auto data_dir = platform::app_data_dir(identifier);
  if (!data_dir) {
    std::fprintf(stderr, "the webview keeps no data across restarts: %s\n", data_dir.error().c_str());
    return webkit_website_data_manager_new_ephemeral();
  }
  auto base = *data_dir / "webview";
  auto cache = base / "cache";
  return webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                         nullptr);
}

namespace {

// Our two small pages in WebKit's web process, which runs all day. WebKit reads these when it
// starts that process; the programs we start do not inherit them.
void tune_web_processes() {
  // JavaScriptCore's optimising tier compiles hot functions at a cost of about 8 MiB of
  // code and compiler kept all day; the pages' scripts run for milliseconds at a time, which
  // the baseline compiler serves.
  platform::set_own_variable("JSC_useDFGJIT", "0");
  // Without GL, each repaint of the blurred glow takes blur buffers of 0.4 to 8 MB from
  // malloc. glibc raises its mmap threshold to the largest freed buffer, so later ones come
  // from the heap and about 15 MiB stayed there, free but kept, after the first seconds;
  // with the threshold fixed they are unmapped when freed.
  platform::set_own_variable("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=131072");
  // WebKit's memory monitor in this process reads /proc/self/cgroup a byte at a time, about
  // 150 reads a second all day, to tell the web process when the machine runs short of
  // memory. Our pages hold little that they could give back; the web process still checks
  // its own size (below).
  platform::set_own_variable("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
}

// WebKit's web process reads the whole of its /proc/self/smaps (over 2 MB of text) at each
// memory check, every 30 s by default: the largest cost of our hidden pages at rest. Two
// pages that do not grow on their own need that check every few minutes at most.
WebKitWebContext* make_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, 300);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

// GDK's own handler ends the process without a word when the X server goes away.
int on_x_connection_lost(Display* display) {
  fatal(std::string("lost the connection to the X server ") + (display ? DisplayString(display) : "(unknown)"));
}

}  // namespace

Result<void> GtkBackend::init(const AppContext& context) {
  // Global key grabs and synthetic typing need an X server (XWayland on a Wayland
  // session), so GDK must not pick its Wayland backend. A user's own choice stands.
  platform::set_own_variable("GDK_BACKEND", "x11");
  tune_web_processes();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return make_error(std::string("cannot open the display ") +
                      (display && *display ? display : "(DISPLAY is not set)"));
  }
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    return make_error("the display is not an X11 display; quillo needs X11 or XWayland");
  }
  XSetIOErrorHandler(&on_x_connection_lost);
  gtk_main_thread::bind();
  product_name_ = context.product_name;

  WebKitWebsiteDataManager* data = make_data_manager(context.identifier);
  use_environment_proxy(data);
  web_context_ = make_web_context(data);
  g_object_unref(data);
  register_asset_scheme(web_context_, context.load_asset, content_security_policy(context.backend_url));
  return ok();
}

Result<bool> GtkBackend::claim_instance(const std::string& identifier) {
  if (!web_context_) fatal("the desktop backend claims its instance before it was initialised");
  const char* display = gdk_display_get_name(gdk_display_get_default());
  auto claimed = SingleInstance::claim(instance_id(identifier, display ? display : ""), [this] {
    if (handlers_.on_activate) handlers_.on_activate();
  });
  if (!claimed) return Error{claimed.error()};
  instance_ = std::move(*claimed);
  return instance_ != nullptr;
}

int GtkBackend::run(const AppContext& context, std::function<void()> on_started) {
  if (!web_context_) fatal("the desktop backend runs before it was initialised");
  set_default_window_icon(context.window_icon);
  for (const auto& spec : context.windows) {
    std::string label = spec.label;
    auto on_invoke = [this](InvokeRequest request, Responder respond) {
      if (!handlers_.on_invoke) return respond(make_error("command " + request.command + " not found"));
      handlers_.on_invoke(std::move(request), std::move(respond));
    };
    auto on_close = [this, label] {
      WindowEvent event{WindowEventKind::kCloseRequested};
      if (handlers_.on_window_event) handlers_.on_window_event(label, event);
      return event.close_cancelled;
    };
    // Every window shares the first one's web process: one process for all our pages.
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.front()->view;
    windows_.push_back(create_window(spec, web_context_, related, on_invoke, on_close));
  }
  // Before the loop dispatches anything: the hook sees the windows and no event yet.
  on_started();
  gtk_main();
  return 0;
}

void GtkBackend::exit(int status) {
  // Ends at once: workers may be blocked in a download or a transcription, and waiting
  // for them (or running static destructors under them) could hang or crash the exit.
  for (auto& [id, tray] : trays_) tray->remove_files();
  platform::remove_private_temp_dir();
  std::fflush(nullptr);
  _exit(status);
}

void GtkBackend::post_to_main(std::function<void()> task) { gtk_main_thread::post(std::move(task)); }

bool GtkBackend::on_main_thread() const { return gtk_main_thread::is_current(); }

Result<NativeWindow*> GtkBackend::find_window(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window->label == label && window->window) return window.get();
  }
  return make_error("no window named " + std::string(label));
}

bool GtkBackend::has_window(std::string_view label) const { return find_window(label).ok(); }

Result<void> GtkBackend::show_window(std::string_view label) {
  auto window = find_window(label);
  if (!window) return Error{window.error()};
  // Showing maps the window; it does not ask for the focus (focus_window does).
  gtk_widget_show(GTK_WIDGET((*window)->window));
  return ok();
}

Result<void> GtkBackend::hide_window(std::string_view label) {
  auto window = find_window(label);
  if (!window) return Error{window.error()};
  gtk_widget_hide(GTK_WIDGET((*window)->window));
  return ok();
}

Result<void> GtkBackend::focus_window(std::string_view label) {
  auto window = find_window(label);
  if (!window) return Error{window.error()};
  GtkWindow* native = (*window)->window;
  if (!(*window)->accepts_focus) {
    // A window that never takes the focus is only raised.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(native))) gdk_window_raise(gdk);
    return ok();
  }
  gtk_window_present(native);
  return ok();
}

Result<void> GtkBackend::move_window(std::string_view label, double x, double y) {
  auto window = find_window(label);
  if (!window) return Error{window.error()};
  // Logical pixels: GDK scales them on a scaled display.
  gtk_window_move((*window)->window, static_cast<int>(x), static_cast<int>(y));
  return ok();
}

Result<std::optional<Monitor>> GtkBackend::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("no display");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<Monitor>{};
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  return std::optional<Monitor>{Monitor{static_cast<std::int64_t>(geometry.width) * scale,
                                        static_cast<std::int64_t>(geometry.height) * scale,
                                        static_cast<double>(scale), static_cast<std::int64_t>(geometry.x) * scale,
                                        static_cast<std::int64_t>(geometry.y) * scale}};
}

void GtkBackend::emit(const std::string& event, const Json& payload) {
  for (auto& window : windows_) {
    if (window->window) window->bridge->emit(event, payload);
  }
}

void GtkBackend::call_page_callback(std::string_view label, std::uint64_t id, const Json& message) {
  for (auto& window : windows_) {
    if (window->window && window->label == label) window->bridge->call_callback(id, message);
  }
}

Result<void> GtkBackend::create_menu_item(const MenuItemSpec& item) { return menus_.create_item(item); }

Result<void> GtkBackend::create_menu(const std::vector<MenuItemSpec>& items) { return menus_.create_menu(items); }

Result<void> GtkBackend::create_tray(TraySpec spec) {
  if (trays_.count(spec.id)) return make_error("a tray icon with id " + spec.id + " exists already");
  GtkMenu* menu = menus_.take_menu(spec.menu);
  auto tray = TrayIndicator::create(product_name_ + "-" + spec.id, menu, spec.image, std::move(spec.on_menu_event));
  if (!tray) return Error{tray.error()};
  trays_.emplace(spec.id, std::move(*tray));
  return ok();
}

Result<TrayIndicator*> GtkBackend::find_tray(std::string_view id) const {
  auto it = trays_.find(id);
  if (it == trays_.end()) return make_error("no tray icon with id " + std::string(id));
  return it->second.get();
}

Result<void> GtkBackend::set_tray_title(std::string_view id, std::string_view title) {
  auto tray = find_tray(id);
  if (!tray) return Error{tray.error()};
  return (*tray)->set_title(title);
}

Result<void> GtkBackend::set_tray_icon(std::string_view id, const RgbaImage& image) {
  auto tray = find_tray(id);
  if (!tray) return Error{tray.error()};
  return (*tray)->set_icon(image);
}

// A Linux desktop has no dock and no application menu bar to leave.
void GtkBackend::set_activation_policy_accessory() {}

Result<void> GtkBackend::start_hotkeys() {
  if (hotkeys_) return ok();
  void* xdisplay = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  hotkeys_ = std::make_unique<X11Hotkeys>(xdisplay, [this](const ParsedShortcut& shortcut, ShortcutState state) {
    if (handlers_.on_hotkey) handlers_.on_hotkey(shortcut, state);
  });
  if (auto started = hotkeys_->start(); !started) {
    hotkeys_.reset();
    return started;
  }
  return ok();
}

Result<void> GtkBackend::register_hotkey(const ParsedShortcut& shortcut) {
  if (!hotkeys_) return make_error("global shortcuts are not started");
  return hotkeys_->register_hotkey(shortcut);
}

Result<void> GtkBackend::unregister_all_hotkeys() {
  if (!hotkeys_) return ok();
  return hotkeys_->unregister_all();
}

}  // namespace quillo::shell
