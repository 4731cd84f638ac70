#include "platform/services.h"

#include "platform/linux/posix_process_runner.h"

namespace quillo::platform {

Services make_linux_services() {
  Services services;
  services.process_runner = std::make_shared<PosixProcessRunner>();
  return services;
}

}  // namespace quillo::platform
