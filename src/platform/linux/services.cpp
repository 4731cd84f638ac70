#include "platform/services.h"

#include "platform/linux/posix_process_runner.h"
#include "platform/linux/xtest_typer.h"

namespace quillo::platform {

Services make_linux_services() {
  Services services;
  services.make_typer = [] { return make_xtest_typer(TyperOptions{}); };
  services.process_runner = std::make_shared<PosixProcessRunner>();
  return services;
}

}  // namespace quillo::platform
