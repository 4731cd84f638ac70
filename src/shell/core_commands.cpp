#include "shell/core_commands.h"

#include "shell/app_core.h"

namespace quillo::shell {

namespace {

bool app_command(App& app, std::string_view command, Responder& respond) {
  const AppContext& context = app.context();
  if (command == "version") {
    respond(Json(context.version));
  } else if (command == "name") {
    respond(Json(context.product_name));
  } else if (command == "identifier") {
    respond(Json(context.identifier));
  } else {
    return false;
  }
  return true;
}

// A subscription answers with its id; the events themselves go to every webview, where
// the bridge hands them to the handlers of that event.
bool event_command(App& app, std::string_view command, const InvokeRequest& request, Responder& respond) {
  const Json& args = request.args;
  if (command != "listen" && command != "unlisten") return false;
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    respond(make_error("invalid args `event` for command `plugin:event|" + std::string(command) + "`: expected a string"));
    return true;
  }
  auto& core = *app.core();
  std::lock_guard lock(core.listeners_mutex);
  if (command == "listen") {
    std::uint64_t id = ++core.last_listener_id;
    core.listeners.push_back({request.window_label, args["event"].get<std::string>(), id});
    respond(Json(id));
    return true;
  }
  if (!args.contains("eventId") || !args["eventId"].is_number_unsigned()) {
    respond(make_error("invalid args `eventId` for command `plugin:event|unlisten`: expected u32"));
    return true;
  }
  auto id = args["eventId"].get<std::uint64_t>();
  std::erase_if(core.listeners, [&](const EventListener& l) { return l.id == id && l.window_label == request.window_label; });
  respond(Json(nullptr));
  return true;
}

}  // namespace

bool handle_core_command(App& app, std::string_view plugin, std::string_view command, const InvokeRequest& request,
                         Responder& respond) {
  if (plugin == "app") return app_command(app, command, respond);
  if (plugin == "event") return event_command(app, command, request, respond);
  return false;
}

}  // namespace quillo::shell
