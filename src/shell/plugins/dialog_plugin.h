#pragma once
#include "shell/plugin.h"

namespace quillo::shell {

// "plugin:dialog|ask": a yes/no question, answered true for the yes button.
class DialogPlugin : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  bool handle_command(App& app, std::string_view command, const InvokeRequest& request, Responder& respond) override;
};

}  // namespace quillo::shell
