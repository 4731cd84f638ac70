#include <memory>
#include <string>
#include <vector>

#include "shell/app_core.h"
#include "shell/core_commands.h"

namespace quillo::shell {

void route_invoke(App& app, InvokeRequest request, Responder respond) {
  // Replies reach the page through the main loop, whichever thread produced them.
  Responder reply = [app, respond = std::move(respond)](Result<OrderedJson> result) {
    app.run_on_main([respond, result = std::move(result)]() mutable { respond(std::move(result)); });
  };
  const std::string& command = request.command;
  if (command.rfind("plugin:", 0) != 0) {
    auto& handler = app.core()->invoke_handler;
    if (!handler) return reply(make_error("command " + command + " not found"));
    return handler(app, std::move(request), std::move(reply));
  }
  auto answer = app.context().check_permission(command, request.window_label);
  if (!answer.allowed) {
    return reply(make_error(command + " not allowed on window \"" + request.window_label + "\""));
  }
  auto bar = command.find('|');
  if (bar == std::string::npos) return reply(make_error("command " + command + " not found"));
  std::string plugin_name = command.substr(7, bar - 7);
  std::string plugin_command = command.substr(bar + 1);
  if (handle_core_command(app, plugin_name, plugin_command, request, reply)) return;
  std::vector<std::shared_ptr<Plugin>> plugins;
  {
    std::lock_guard lock(app.core()->plugins_mutex);
    plugins = app.core()->plugins;
  }
  for (auto& plugin : plugins) {
    if (plugin->name() == plugin_name) {
      if (plugin->handle_command(app, plugin_command, request, reply)) return;
      break;
    }
  }
  reply(make_error("command " + command + " not found"));
}

}  // namespace quillo::shell
