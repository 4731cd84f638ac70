#pragma once
// Commands over the microphones and the speech model.
#include "app/command_args.h"
#include "shell/app.h"

namespace quillo::app {

void get_input_devices(shell::App& app, const CommandArgs& args, shell::Responder& respond);
// These two run on a worker of the async run time and reply from there.
void check_model_status(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void download_model(shell::App& app, const CommandArgs& args, shell::Responder& respond);

}  // namespace quillo::app
