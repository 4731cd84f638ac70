#pragma once
// What every native call to the hosted backend shares: the base URL (read anew for each
// request), the signed-in user's token and the HTTP client.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "shell/app.h"

namespace quillo::session {

struct BackendTimeouts {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds total;
};

// Edge functions and the usage report: a hung backend counts as a failed call.
inline constexpr BackendTimeouts kEdgeFunctionTimeouts{std::chrono::seconds(10), std::chrono::seconds(60)};

// "SUPABASE_URL" when it is set and valid UTF-8 (also when empty), else the built-in URL.
std::string backend_base_url();

// The base followed directly by `path`. Refused unless it is https, or http on a loopback
// host, so that no token travels in the clear.
Result<std::string> backend_endpoint(std::string_view path);

// A copy of the token, taken under its lock; nullopt when signed out.
std::optional<std::string> copy_auth_token(const shell::App& app);

// The application's HTTP client (platform services).
Result<platform::HttpClient*> backend_http_client(const shell::App& app);

}  // namespace quillo::session
