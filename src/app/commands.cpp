#include "app/commands.h"

#include <functional>
#include <map>

#include "app/app_state.h"
#include "app/command_args.h"

namespace quillo::app {

namespace {

using Command = std::function<void(shell::App&, const CommandArgs&, shell::Responder&)>;

void set_auth_token(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  auto token = args.optional_text("token");
  if (!token) return respond(Error{token.error()});
  auto& cell = *app.state<AppState>()->auth_token;
  {
    std::lock_guard lock(cell.mutex);
    cell.value = std::move(*token);
  }
  respond(Json(nullptr));
}

void log_msg(shell::App&, const CommandArgs& args, shell::Responder& respond) {
  auto message = args.text("msg");
  if (!message) return respond(Error{message.error()});
  respond(Json(nullptr));
}

const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table = {
      {"set_auth_token", set_auth_token},
      {"log_msg", log_msg},
  };
  return table;
}

}  // namespace

void dispatch_command(shell::App& app, shell::InvokeRequest request, shell::Responder respond) {
  auto it = commands().find(request.command);
  if (it == commands().end()) return respond(make_error("command " + request.command + " not found"));
  CommandArgs args(request.command, request.args);
  it->second(app, args, respond);
}

}  // namespace quillo::app
