#include "support/desktop/gtk_loop.h"

#include <memory>

namespace quillo::test {

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A ticking source so that a blocking iteration wakes up to look at the deadline.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = false;
  while (!(held = condition()) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

namespace {

struct ScriptResult {
  bool done = false;
  std::string text;
};

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto holder = static_cast<std::shared_ptr<ScriptResult>*>(data);
  auto& out = **holder;
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    out.text = std::string("error: ") + (error ? error->message : "unknown");
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    out.text = text ? text : "undefined";
    g_free(text);
    g_object_unref(value);
  }
  out.done = true;
  delete holder;
}

}  // namespace

std::optional<std::string> run_script(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout) {
  auto result = std::make_shared<ScriptResult>();
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, nullptr, on_script_done,
                                                 new std::shared_ptr<ScriptResult>(result));
  if (!pump_until([&] { return result->done; }, timeout)) return std::nullopt;
  return result->text;
}

bool wait_loaded(WebKitWebView* view, std::chrono::milliseconds timeout) {
  return pump_until(
      [&] { return webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view); }, timeout);
}

void run_then_quit(std::function<void()> body) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(body)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quillo::test
