#pragma once
#include "shell/plugin.h"

namespace quillo::shell {

// "plugin:process|exit": ends the application with the given status.
class ProcessPlugin : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  bool handle_command(App& app, std::string_view command, const InvokeRequest& request, Responder& respond) override;
};

}  // namespace quillo::shell
