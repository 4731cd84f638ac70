#include "platform/services.h"

namespace quillo::platform {

Services make_linux_services() {
  Services services;
  return services;
}

}  // namespace quillo::platform
