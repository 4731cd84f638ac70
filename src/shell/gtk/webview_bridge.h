#pragma once
// The IPC bridge of one webview: the bridge script at document start, the script message
// handler that answers invoke calls, and event dispatch into the page. Main thread only,
// except the Responder handed to `on_invoke`, which any thread may call.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/backend.h"

namespace quillo::shell {

class WebviewBridge {
 public:
  using InvokeFn = std::function<void(InvokeRequest, Responder)>;

  WebviewBridge(std::string label, InvokeFn on_invoke);
  ~WebviewBridge();
  WebviewBridge(const WebviewBridge&) = delete;
  WebviewBridge& operator=(const WebviewBridge&) = delete;

  // The content manager to create the webview with; then bind that webview.
  WebKitUserContentManager* content_manager() const { return manager_; }
  void bind(WebKitWebView* view);

  // Calls the page's listeners of `event`; pages that are not ours get nothing.
  void emit(const std::string& event, const Json& payload);
  // Calls the page function registered under `id` with the message (channels).
  void call_callback(std::uint64_t id, const Json& message);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_on_page(const std::string& script);

  std::string label_;
  InvokeFn on_invoke_;
  WebKitUserContentManager* manager_ = nullptr;
  WebKitWebView* view_ = nullptr;  // weak: cleared when the webview goes
  gulong handler_id_ = 0;
};

}  // namespace quillo::shell
