#pragma once
// A command as the page sends it over the bridge, answered while the main loop turns.
#include <chrono>
#include <optional>
#include <string>

#include "app/commands.h"
#include "support/desktop/gtk_loop.h"

namespace quillo::test {

inline Result<OrderedJson> page_command(shell::App& app, const std::string& name, Json args,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::optional<Result<OrderedJson>> answer;
  app::dispatch_command(app, {"main", name, std::move(args)}, [&](Result<OrderedJson> result) { answer = std::move(result); });
  if (!pump_until([&] { return answer.has_value(); }, timeout)) return make_error("no answer to " + name);
  return std::move(*answer);
}

}  // namespace quillo::test
