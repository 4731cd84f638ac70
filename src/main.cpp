#include "app/run.h"
#include "shell/builder.h"
#include "shell/default_backend.h"

namespace quillo::app {

// Lives beside the entry point so that the tests link the application without a desktop.
// One quillo runs per user session and display: a second start hands over to the first.
int run() {
  auto app = build_application(shell::make_default_backend(), platform::make_linux_services());
  if (!shell::claim_single_instance(app)) return 0;
  return shell::run_app(std::move(app));
}

}  // namespace quillo::app

int app_main() { return quillo::app::run(); }

int main() { return app_main(); }
