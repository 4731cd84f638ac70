#include "support/fake_app.h"

#include <future>

#include "app/run.h"
#include "config/app_context.h"
#include "shell/builder.h"

namespace quillo::test {

FakeApp::FakeApp(const std::function<void(shell::FakeBackend&, const std::filesystem::path&)>& prepare,
                 platform::Services services)
    : data_home_("XDG_DATA_HOME", home_.path().string()),
      data_dir_(home_.path() / config::kIdentifier) {
  auto backend = std::make_unique<shell::FakeBackend>();
  backend_ = backend.get();
  if (prepare) prepare(*backend_, data_dir_);
  app_ = app::build_application(std::move(backend), std::move(services));
  run_status_ = shell::run_app(*app_);
}

bool FakeApp::finish_dictations() {
  auto reached = std::make_shared<std::promise<void>>();
  app_->runtime().spawn_serial([reached] { reached->set_value(); });
  if (reached->get_future().wait_for(std::chrono::minutes(1)) != std::future_status::ready) return false;
  backend_->drain();
  return true;
}

}  // namespace quillo::test
