#pragma once
// One application window: a GtkWindow set up from its WindowSpec, holding one webview
// with the IPC bridge, showing our page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/context.h"
#include "shell/gtk/webview_bridge.h"

namespace quillo::shell {

struct NativeWindow {
  std::string label;
  GtkWindow* window = nullptr;     // null once GTK destroyed it
  WebKitWebView* view = nullptr;   // owned by the window
  bool accepts_focus = true;
  std::unique_ptr<WebviewBridge> bridge;
  // Answers a close request: true keeps the window.
  std::function<bool()> on_close_request;
};

// `related`, when given, is an earlier window's view whose web process this one shares.
std::unique_ptr<NativeWindow> create_window(const WindowSpec& spec, WebKitWebContext* context, WebKitWebView* related,
                                            WebviewBridge::InvokeFn on_invoke, std::function<bool()> on_close_request);

void destroy_window(NativeWindow& window);

// The icon of every window without one of its own; an image that is not RGBA of its
// stated size leaves the toolkit's default.
void set_default_window_icon(const RgbaImage& image);

}  // namespace quillo::shell
