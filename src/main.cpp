#include "app/run.h"
#include "shell/builder.h"
#include "shell/default_backend.h"

namespace quillo::app {

// Lives beside the entry point so that the tests link the application without a desktop.
int run() {
  return shell::run_app(build_application(shell::make_default_backend(), platform::make_linux_services()));
}

}  // namespace quillo::app

int app_main() { return quillo::app::run(); }

int main() { return app_main(); }
