#pragma once
// The application's own commands, called by both pages.
#include "shell/app.h"

namespace quillo::app {

// Finds the command, decodes its arguments, runs it and replies exactly once.
void dispatch_command(shell::App& app, shell::InvokeRequest request, shell::Responder respond);

}  // namespace quillo::app
