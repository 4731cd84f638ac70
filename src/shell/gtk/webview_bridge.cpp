#include "shell/gtk/webview_bridge.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "base/json_reader.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/main_thread.h"

namespace quillo::shell {

namespace {

// Invalid UTF-8 in a command's answer must not throw inside a GLib callback.
template <class AnyJson>
std::string to_json_text(const AnyJson& value) {
  return value.dump(-1, ' ', false, AnyJson::error_handler_t::replace);
}

// One unanswered call. Lives on the main thread: the deleter moves its end there, since
// WebKit and JSC objects may only be touched there.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (!answered_) finish(make_error("the command gave no answer"));
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  // The first answer wins; a command answers exactly once, but a second one must not
  // reach WebKit, which allows only one.
  void finish(Result<OrderedJson> result) {
    if (answered_) return;
    answered_ = true;
    OrderedJson envelope = result.ok() ? OrderedJson{{"ok", std::move(result.value())}} : OrderedJson{{"error", result.error()}};
    JSCValue* value = jsc_value_new_from_json(context_, to_json_text(envelope).c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

// A script string's length in UTF-16 units, without converting it.
double text_length(JSCValue* text) {
  JSCValue* length = jsc_value_object_get_property(text, "length");
  double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : HUGE_VAL;
  g_object_unref(length);
  return units;
}

std::shared_ptr<PendingReply> make_pending(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::shared_ptr<PendingReply>(new PendingReply(reply, context), [](PendingReply* pending) {
    gtk_main_thread::run([pending] { delete pending; });
  });
}

}  // namespace

WebviewBridge::WebviewBridge(std::string label, InvokeFn on_invoke)
    : label_(std::move(label)), on_invoke_(std::move(on_invoke)), manager_(webkit_user_content_manager_new()) {
  // Only our own pages get the bridge object; the handler itself checks the page again,
  // since every page of the view can see window.webkit.messageHandlers.
  const char* allow[] = {"quillo://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kBridgeHandlerName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  handler_id_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this);
}

WebviewBridge::~WebviewBridge() {
  g_signal_handler_disconnect(manager_, handler_id_);
  if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_object_unref(manager_);
}

void WebviewBridge::bind(WebKitWebView* view) {
  view_ = view;
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

gboolean WebviewBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  static_cast<WebviewBridge*>(self)->handle(value, reply);
  return TRUE;  // answered (perhaps later, through the held reply)
}

void WebviewBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = make_pending(reply, jsc_value_get_context(value));
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!is_our_page(uri)) {
    pending->finish(make_error("calls are accepted only from the application's own pages"));
    return;
  }
  // The page's invoke posts its call as JSON text. Its length is read before anything is
  // copied or parsed: a long text (or any other value, which would have to be written out
  // first) would hold the main loop while it is read.
  if (!jsc_value_is_string(value)) {
    pending->finish(make_error("malformed bridge message"));
    return;
  }
  if (text_length(value) > kMaxBridgeMessageLength) {
    pending->finish(make_error(bridge_message_too_long()));
    return;
  }
  char* text = jsc_value_to_string(value);
  auto parsed = parse_json(text ? text : "");
  g_free(text);
  Json message = parsed ? std::move(*parsed) : Json();
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    pending->finish(make_error("malformed bridge message"));
    return;
  }
  InvokeRequest request{label_, message["cmd"].get<std::string>(),
                        message.contains("args") ? message["args"] : Json::object()};
  Responder respond = [pending](Result<OrderedJson> result) {
    gtk_main_thread::run([pending, result = std::move(result)]() mutable { pending->finish(std::move(result)); });
  };
  // Exceptions must not unwind into WebKit.
  try {
    on_invoke_(std::move(request), std::move(respond));
  } catch (const std::exception& e) {
    pending->finish(make_error(std::string("the command failed: ") + e.what()));
  }
}

void WebviewBridge::emit(const std::string& event, const Json& payload) {
  run_on_page("window.__quillo && window.__quillo._dispatch(" + to_json_text(Json(event)) + ", " +
              to_json_text(payload) + ")");
}

void WebviewBridge::call_callback(std::uint64_t id, const Json& message) {
  run_on_page("window.__quillo && window.__quillo._call(" + std::to_string(id) + ", " + to_json_text(message) + ")");
}

void WebviewBridge::run_on_page(const std::string& script) {
  if (!view_ || !is_our_page(webkit_web_view_get_uri(view_))) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace quillo::shell
