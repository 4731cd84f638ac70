#include "shell/plugins/process_plugin.h"

#include <limits>

#include "shell/app.h"

namespace quillo::shell {

bool ProcessPlugin::handle_command(App& app, std::string_view command, const InvokeRequest& request,
                                   Responder& respond) {
  if (command != "exit") return false;
  int status = 0;
  if (request.args.is_object() && request.args.contains("code")) {
    const Json& code = request.args["code"];
    if (!code.is_number_integer() || code.get<std::int64_t>() < std::numeric_limits<int>::min() ||
        code.get<std::int64_t>() > std::numeric_limits<int>::max()) {
      respond(make_error("invalid args `code` for command `plugin:process|exit`: expected an i32"));
      return true;
    }
    status = code.get<int>();
  }
  respond(Json(nullptr));
  app.exit(status);
  return true;
}

}  // namespace quillo::shell
