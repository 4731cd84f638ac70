#pragma once
// HttpClient over libcurl: a fresh handle per request (no connection reuse), TLS peers
// and host names verified, redirects followed by hand so that each target can be checked.
#include "platform/http_client.h"

namespace quillo::platform {

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  Result<HttpResponse> send(const HttpRequest& request) override;
};

}  // namespace quillo::platform
