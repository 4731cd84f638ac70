#include "app/commands.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/command_args.h"
#include "app/desktop_commands.h"
#include "app/device_commands.h"
#include "app/history_commands.h"
#include "app/settings_commands.h"

namespace quillo::app {

namespace {

using Command = void (*)(shell::App&, const CommandArgs&, shell::Responder&);

void log_msg(shell::App&, const CommandArgs& args, shell::Responder& respond) {
  auto message = args.text("msg");
  if (!message) return respond(Error{message.error()});
  respond(Json(nullptr));
}

// The modifier that the default shortcuts use, as this platform names it.
void get_platform_modifier_label(shell::App&, const CommandArgs&, shell::Responder& respond) { respond(Json("Alt")); }

// In the order in which names are compared.
const std::vector<std::pair<std::string_view, Command>>& commands() {
  static const std::vector<std::pair<std::string_view, Command>> table = {
      {"update_shortcut", update_shortcut},
      {"get_current_shortcut", get_current_shortcut},
      {"save_vocab", save_vocab},
      {"get_vocab", get_vocab},
      {"set_auth_token", set_auth_token},
      {"save_transcription", save_transcription},
      {"get_history", get_history},
      {"update_history_item", update_history_item},
      {"get_user_stats", get_user_stats},
      {"open_url", open_url},
      {"copy_to_clipboard", copy_to_clipboard},
      {"get_indicator_position", get_indicator_position},
      {"set_indicator_position", set_indicator_position},
      {"get_input_devices", get_input_devices},
      {"get_selected_input_device", get_selected_input_device},
      {"set_input_device", set_input_device},
      {"check_model_status", check_model_status},
      {"download_model", download_model},
      {"log_msg", log_msg},
      {"get_platform_modifier_label", get_platform_modifier_label},
  };
  return table;
}

}  // namespace

void dispatch_command(shell::App& app, shell::InvokeRequest request, shell::Responder respond) {
  for (const auto& [name, command] : commands()) {
    if (name != request.command) continue;
    CommandArgs args(request.command, request.args);
    return command(app, args, respond);
  }
  respond(make_error("command " + request.command + " not found"));
}

}  // namespace quillo::app
