#pragma once
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/backend.h"

namespace quillo::shell {

class App;

// A plug-in of the shell: a name in the ordered registry, optional set-up when it joins
// the running application, and the page commands "plugin:<name>|<command>" it answers.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual Result<void> setup(App&) { return ok(); }
  // Returns false when the plug-in has no such command.
  virtual bool handle_command(App&, std::string_view /*command*/, const InvokeRequest&, Responder&) {
    return false;
  }
};

}  // namespace quillo::shell
