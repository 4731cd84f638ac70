#pragma once
// Commands that hand something to the desktop: opening an address, the clipboard.
#include "app/command_args.h"
#include "shell/app.h"

namespace quillo::app {

void open_url(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void copy_to_clipboard(shell::App& app, const CommandArgs& args, shell::Responder& respond);

}  // namespace quillo::app
