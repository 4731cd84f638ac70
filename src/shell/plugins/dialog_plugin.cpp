#include "shell/plugins/dialog_plugin.h"

#include "platform/dialogs.h"
#include "platform/services.h"
#include "shell/app.h"

namespace quillo::shell {

namespace {

std::string text_or(const Json& args, const char* key, const char* fallback) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

}  // namespace

bool DialogPlugin::handle_command(App& app, std::string_view command, const InvokeRequest& request,
                                  Responder& respond) {
  if (command != "ask") return false;
  const Json& args = request.args;
  if (!args.is_object() || !args.contains("message") || !args["message"].is_string()) {
    respond(make_error("invalid args `message` for command `plugin:dialog|ask`: expected a string"));
    return true;
  }
  auto dialogs = app.state<platform::Services>().dialogs;
  if (!dialogs) {
    respond(make_error("dialogs are not available"));
    return true;
  }
  platform::AskOptions options{text_or(args, "title", ""), args["message"].get<std::string>(),
                               text_or(args, "kind", "info"), text_or(args, "yesButtonLabel", "Yes"),
                               text_or(args, "noButtonLabel", "No")};
  app.run_on_main([dialogs, options, respond]() { dialogs->ask(options, [respond](bool yes) { respond(Json(yes)); }); });
  return true;
}

}  // namespace quillo::shell
