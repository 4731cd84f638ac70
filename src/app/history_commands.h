#pragma once
// Commands over the transcript history and the usage figures computed from it.
#include "app/command_args.h"
#include "shell/app.h"

namespace quillo::app {

void save_transcription(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void get_history(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void update_history_item(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void get_user_stats(shell::App& app, const CommandArgs& args, shell::Responder& respond);

}  // namespace quillo::app
