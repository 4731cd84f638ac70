#include "shell/gtk/asset_scheme.h"

#include <cstring>

namespace quillo::shell {

namespace {

struct SchemeServer {
  AssetLoader loader;
  std::string content_security_policy;
};

void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* server = static_cast<SchemeServer*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Another host under our scheme is not ours: only quillo://localhost/ is served.
  if (!is_our_page(uri)) return finish_not_found(request, std::string("no such page: ") + uri);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> asset;
  try {
    asset = server->loader(path && *path ? path : "/");
  } catch (...) {
    asset.reset();
  }
  if (!asset) return finish_not_found(request, std::string("no such page: ") + (path ? path : ""));

  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", server->content_security_policy.c_str());
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_our_page(const char* uri) {
  static const std::string prefix = std::string(kPageOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

std::string page_uri(std::string_view page_path) {
  while (!page_path.empty() && page_path.front() == '/') page_path.remove_prefix(1);
  return std::string(kPageOrigin) + "/" + std::string(page_path);
}

void register_asset_scheme(WebKitWebContext* context, AssetLoader loader, std::string content_security_policy) {
  auto* server = new SchemeServer{std::move(loader), std::move(content_security_policy)};
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve, server,
                                         [](gpointer p) { delete static_cast<SchemeServer*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace quillo::shell
