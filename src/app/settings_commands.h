#pragma once
// Commands that read and write the user settings, and the sign-in token.
#include "app/command_args.h"
#include "shell/app.h"

namespace quillo::app {

void update_shortcut(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void get_current_shortcut(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void save_vocab(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void get_vocab(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void set_auth_token(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void get_indicator_position(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void set_indicator_position(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void get_selected_input_device(shell::App& app, const CommandArgs& args, shell::Responder& respond);
void set_input_device(shell::App& app, const CommandArgs& args, shell::Responder& respond);

}  // namespace quillo::app
