#pragma once
#include <functional>
#include <memory>

#include "shell/app.h"
#include "shell/backend.h"
#include "platform/services.h"
#include "shell/context.h"

namespace quillo::app {

// Assembles the application on the desktop backend and runs its event loop; returns the
// exit status when the loop ends.
int run();

// Steps of `run` up to the event loop: state, plug-ins, handlers, configuration, build.
shell::App build_application(std::unique_ptr<shell::Backend> backend, platform::Services services);

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it.
// A failure on that thread ends the process with status 101 after one stderr line.
shell::AppContext build_context_on_thread(const std::function<shell::AppContext()>& build);

}  // namespace quillo::app
