#include "session/backend_access.h"

#include <cstdlib>

#include "base/unicode.h"
#include "config/build_settings.h"
#include "platform/services.h"
#include "session/app_state.h"

namespace quillo::session {

std::string backend_base_url() {
  const char* value = std::getenv("SUPABASE_URL");
  if (value && is_valid_utf8(value)) return value;
  return config::build::kBackendUrl;
}

Result<std::string> backend_endpoint(std::string_view path) {
  std::string url = backend_base_url() + std::string(path);
  if (!platform::is_https_or_loopback_http(url)) {
    return make_error("refused backend URL \"" + url + "\": it must use https, or http on a loopback host");
  }
  return url;
}

std::optional<std::string> copy_auth_token(const shell::App& app) {
  auto& cell = *app.state<session::AppState>()->auth_token;
  std::lock_guard lock(cell.mutex);
  return cell.value;
}

Result<platform::HttpClient*> backend_http_client(const shell::App& app) {
  auto& client = app.state<platform::Services>().http_client;
  if (!client) return make_error("no HTTP client is available");
  return client.get();
}

}  // namespace quillo::session
