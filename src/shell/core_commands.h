#pragma once
// The shell's own page commands: the application's identity ("plugin:app|...") and
// event subscriptions ("plugin:event|listen", "plugin:event|unlisten").
#include <string_view>

#include "shell/app.h"

namespace quillo::shell {

// Returns false when `plugin`/`command` is not one of the shell's own.
bool handle_core_command(App& app, std::string_view plugin, std::string_view command, const InvokeRequest& request,
                         Responder& respond);

}  // namespace quillo::shell
