#include "platform/typer.h"

#include <string>

namespace quillo::platform {

Result<TyperOptions> TyperOptions::make(Values values) {
  using namespace std::chrono_literals;
  // Shorter than this, a receiver that merely stalls reads keys with the next character.
  if (values.guard < 300ms) return make_error("the typing guard must be at least 300 ms");
  // Shorter than this, an application that is only busy would count as hung.
  if (values.answer_bound < 5s) return make_error("the bound for a receiver's answer must be at least 5 s");
  if (values.restore_delay < 0ms) return make_error("the restore delay cannot be negative");
  return TyperOptions(values);
}

}  // namespace quillo::platform
