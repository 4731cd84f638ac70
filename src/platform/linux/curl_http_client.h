#pragma once
// HttpClient over libcurl: a fresh handle per request (no connection reuse), TLS peers
// and host names verified, redirects followed by hand so that each target can be checked.
// The user's proxy settings (https_proxy and the like) apply, except to loopback hosts.
#include <optional>
#include <string>

#include "platform/http_client.h"

namespace quillo::platform {

class CurlHttpClient : public HttpClient {
 public:
  // `ca_file`: trust the certificates in this file instead of the system's.
  explicit CurlHttpClient(std::optional<std::string> ca_file = std::nullopt);
  Result<HttpResponse> send(const HttpRequest& request) override;

 private:
  std::optional<std::string> ca_file_;
};

}  // namespace quillo::platform
