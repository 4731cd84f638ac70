#pragma once
// Assembles the application: plug-ins in order, managed state, handlers, then the
// context; `run_app` hands the main thread to the event loop.
#include <memory>
#include <typeindex>

#include "shell/app_core.h"

namespace quillo::shell {

class Builder {
 public:
  explicit Builder(std::unique_ptr<Backend> backend);

  Builder& plugin(std::shared_ptr<Plugin> plugin);

  // A second value of one type is a fatal error.
  template <class T>
  Builder& manage(T value) {
    manage_erased(typeid(T), std::make_shared<T>(std::move(value)));
    return *this;
  }

  Builder& on_window_event(WindowEventHandler handler);
  Builder& setup(SetupHook hook);
  // Runs on App::exit, before the process ends.
  Builder& on_exit(std::function<void()> hook);
  Builder& invoke_handler(InvokeHandler handler);
  // Runs on the main thread when a later start asked this instance to show itself.
  Builder& on_activate(std::function<void(App&)> handler);

  // Connects to the desktop and fixes the context; the builder is spent afterwards.
  Result<App> build(AppContext context);

 private:
  void manage_erased(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<AppCore> core_;
};

// Runs the event loop: windows first, then the setup hook once, then events. Returns the
// exit status. An error of the setup hook goes to stderr as one line and the application
// keeps running with what the hook created.
int run_app(App app);

// Makes this process the application's one instance for the user's session and display.
// False when another one runs: that one was asked to show itself, one line went to stderr,
// and this process should end with status 0. A failure to find out ends the process.
bool claim_single_instance(const App& app);

}  // namespace quillo::shell
