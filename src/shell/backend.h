#pragma once
// The desktop toolkit under the shell. shell/gtk implements it for GTK, WebKitGTK,
// AppIndicator and X11; shell/fake records every call for tests. Every method except
// post_to_main and on_main_thread is called on the main thread only; the App handle
// forwards calls from other threads.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/context.h"
#include "shell/hotkey.h"
#include "shell/image.h"

namespace quillo::shell {

struct Monitor {
  std::int64_t width_px = 0;
  std::int64_t height_px = 0;
  double scale_factor = 1.0;
  // Where it starts on the desktop, in physical pixels: on X11 the primary monitor may
  // have another one on its left or above it.
  std::int64_t x_px = 0;
  std::int64_t y_px = 0;
};

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TraySpec {
  std::string id;
  std::vector<MenuItemSpec> menu;
  RgbaImage image;
  bool menu_on_left_click = true;
  std::function<void(const std::string& item_id)> on_menu_event;
};

// One call from a page. `respond` may be called from any thread, exactly once.
struct InvokeRequest {
  std::string window_label;
  std::string command;
  Json args;
};
// Replies keep the key order of their objects, as the pages see it.
using Responder = std::function<void(Result<OrderedJson>)>;

enum class WindowEventKind { kCloseRequested, kOther };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::kOther;
  bool close_cancelled = false;  // set by the handler to keep the window
};

struct BackendHandlers {
  std::function<void(const std::string& label, WindowEvent& event)> on_window_event;
  std::function<void(InvokeRequest, Responder)> on_invoke;
  std::function<void(const ParsedShortcut&, ShortcutState)> on_hotkey;
  // A later start of the application asked this one to show itself.
  std::function<void()> on_activate;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual void set_handlers(BackendHandlers handlers) = 0;

  // Connects to the desktop; an error here means the application cannot be built.
  virtual Result<void> init(const AppContext& context) = 0;

  // Makes this process the one running instance of `identifier` for the user's session and
  // this display. False when another one runs: it has been asked to show itself (its
  // on_activate, called once its event loop runs) and this process should end.
  virtual Result<bool> claim_instance(const std::string& identifier) = 0;

  // Creates the context's windows, calls `on_started` once on the main loop before any
  // other event, then runs the loop until exit; returns the exit status.
  virtual int run(const AppContext& context, std::function<void()> on_started) = 0;
  virtual void exit(int status) = 0;

  virtual void post_to_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  virtual bool has_window(std::string_view label) const = 0;
  virtual Result<void> show_window(std::string_view label) = 0;
  virtual Result<void> hide_window(std::string_view label) = 0;
  virtual Result<void> focus_window(std::string_view label) = 0;
  virtual Result<void> move_window(std::string_view label, double x, double y) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;

  // Sends one event to every webview.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Calls the page function that the window's page registered under `id` (a channel).
  virtual void call_page_callback(std::string_view window_label, std::uint64_t id, const Json& message) = 0;

  virtual Result<void> create_menu_item(const MenuItemSpec& item) = 0;
  virtual Result<void> create_menu(const std::vector<MenuItemSpec>& items) = 0;
  virtual Result<void> create_tray(TraySpec spec) = 0;
  virtual Result<void> set_tray_title(std::string_view id, std::string_view title) = 0;
  virtual Result<void> set_tray_icon(std::string_view id, const RgbaImage& image) = 0;
  virtual void set_activation_policy_accessory() = 0;

  virtual Result<void> start_hotkeys() = 0;
  virtual Result<void> register_hotkey(const ParsedShortcut& shortcut) = 0;
  virtual Result<void> unregister_all_hotkeys() = 0;
};

}  // namespace quillo::shell
