#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "app/commands.h"
#include "app/setup.h"
#include "app/window_events.h"
#include "config/app_context.h"
#include "session/app_state.h"
#include "shell/builder.h"
#include "shell/named_plugin.h"
#include "shell/plugins/dialog_plugin.h"
#include "shell/plugins/process_plugin.h"
#include "shell/plugins/updater_plugin.h"
#include "shell/store.h"

namespace quillo::app {

namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

struct ConfigJob {
  const std::function<shell::AppContext()>* build;
  std::optional<shell::AppContext> context;
  std::string failure;
};

void* config_thread_main(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  pthread_setname_np(pthread_self(), "build-context");
  try {
    job->context = (*job->build)();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

shell::AppContext build_context_on_thread(const std::function<shell::AppContext()>& build) {
  ConfigJob job{&build, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  int error = pthread_create(&thread, &attr, config_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "failed to create the generated configuration: %s\n", job.failure.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

shell::App build_application(std::unique_ptr<shell::Backend> backend, platform::Services services) {
  session::AppState state = session::make_app_state();
  shell::Builder builder(std::move(backend));
  builder.plugin(std::make_shared<shell::NamedPlugin>("opener"));
  builder.plugin(std::make_shared<shell::NamedPlugin>("shell"));
  builder.plugin(std::make_shared<shell::DialogPlugin>());
  builder.plugin(std::make_shared<shell::ProcessPlugin>());
  builder.plugin(std::make_shared<shell::NamedPlugin>("clipboard-manager"));
  builder.plugin(std::make_shared<shell::UpdaterPlugin>());
  builder.plugin(std::make_shared<shell::StorePlugin>());
  builder.manage<session::AppState>(state);
  if (services.before_exit) builder.on_exit(services.before_exit);
  builder.manage<platform::Services>(std::move(services));
  builder.on_window_event(handle_window_event);
  builder.setup(setup_app);
  builder.invoke_handler(dispatch_command);
  builder.on_activate(show_settings_window);
  auto context = build_context_on_thread(config::build_app_context);
  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running the application: " + app.error());
  return std::move(*app);
}

}  // namespace quillo::app
