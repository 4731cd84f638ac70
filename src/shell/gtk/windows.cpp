#include "shell/gtk/windows.h"

#include <cmath>
#include <cstdio>

#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/pixbuf.h"

namespace quillo::shell {

namespace {

int px(double logical) { return static_cast<int>(std::lround(logical)); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  return window->on_close_request && window->on_close_request() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<NativeWindow*>(data);
  window->window = nullptr;
  window->view = nullptr;
}

// Pages stay on our scheme: a link or script that leaves it, or opens a window, is refused.
// Web addresses open in the user's browser through the opener instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_our_page(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Transparent windows draw nothing themselves: an RGBA visual lets the page's own
// background show, where the screen has one.
void make_transparent(GtkWidget* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

// A view related to an earlier one shares its web process, so the second window costs no
// second process. It still gets its own content manager, which ties a bridge call to its
// window; a WebKit that handed it the related view's manager instead gets an unrelated view.
//
// The views draw without GL: accelerated compositing keeps a GL context and its buffers in
// the web process all day (over 150 MiB with Mesa's software GL), for two small pages whose
// drawing the CPU does in no time.
WebKitWebView* create_view(WebKitWebContext* context, WebKitUserContentManager* manager, WebKitWebView* related) {
  g_autoptr(WebKitSettings) settings = webkit_settings_new_with_settings("hardware-acceleration-policy",
                                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  if (related) {
    // The context comes from the related view: naming it too is refused with a warning.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                              manager, "settings", settings, nullptr));
    if (webkit_web_view_get_user_content_manager(view) == manager) return view;
    std::fprintf(stderr, "the webview did not keep its own content manager; it gets a web process of its own\n");
    g_object_unref(g_object_ref_sink(view));
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                                      "settings", settings, nullptr));
}

}  // namespace

std::unique_ptr<NativeWindow> create_window(const WindowSpec& spec, WebKitWebContext* context, WebKitWebView* related,
                                            WebviewBridge::InvokeFn on_invoke, std::function<bool()> on_close_request) {
  auto native = std::make_unique<NativeWindow>();
  native->label = spec.label;
  native->accepts_focus = spec.focus;
  native->on_close_request = std::move(on_close_request);
  native->bridge = std::make_unique<WebviewBridge>(spec.label, std::move(on_invoke));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  native->window = GTK_WINDOW(window);
  gtk_window_set_title(native->window, spec.title.c_str());
  // Lets tools and window managers tell the two windows apart.
  gtk_window_set_role(native->window, spec.label.c_str());
  gtk_window_set_default_size(native->window, px(spec.width), px(spec.height));
  if (spec.min_width || spec.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = px(spec.min_width.value_or(0));
    geometry.min_height = px(spec.min_height.value_or(0));
    gtk_window_set_geometry_hints(native->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(native->window, spec.resizable);
  gtk_window_set_decorated(native->window, spec.decorations);
  gtk_window_set_keep_above(native->window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(native->window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(native->window, spec.skip_taskbar);
  if (!spec.focus) {
    // Never takes the keyboard focus, not when mapped and not later: the user keeps
    // typing into the application they dictate into.
    gtk_window_set_accept_focus(native->window, FALSE);
    gtk_window_set_focus_on_map(native->window, FALSE);
    gtk_window_set_type_hint(native->window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  }
  if (spec.x && spec.y) gtk_window_move(native->window, px(*spec.x), px(*spec.y));

  WebKitWebView* view = create_view(context, native->bridge->content_manager(), related);
  native->view = view;
  native->bridge->bind(view);
  if (!spec.resizable) {
    // A window that cannot be resized takes its content's size, not its default size.
    gtk_widget_set_size_request(GTK_WIDGET(view), px(spec.width), px(spec.height));
  }
  if (spec.transparent) make_transparent(window, view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), native.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), native.get());

  webkit_web_view_load_uri(view, page_uri(spec.url).c_str());
  if (spec.visible) {
    gtk_widget_show(window);
  } else {
    // The window exists from the start, unmapped, so that showing it later is only a map.
    gtk_widget_realize(window);
  }
  return native;
}

void destroy_window(NativeWindow& window) {
  if (!window.window) return;
  GtkWidget* widget = GTK_WIDGET(window.window);
  g_signal_handlers_disconnect_by_data(widget, &window);
  window.window = nullptr;
  window.view = nullptr;
  gtk_widget_destroy(widget);
}

void set_default_window_icon(const RgbaImage& image) {
  GdkPixbuf* wrapped = wrap_rgba(image);
  if (!wrapped) return;
  // GTK keeps the icon for the process; the copy owns its pixels.
  GdkPixbuf* icon = gdk_pixbuf_copy(wrapped);
  g_object_unref(wrapped);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace quillo::shell
