#include "platform/services.h"

#include "platform/linux/curl_http_client.h"

namespace quillo::platform {

Services make_linux_services() {
  Services services;
  services.http_client = std::make_shared<CurlHttpClient>();
  return services;
}

}  // namespace quillo::platform
