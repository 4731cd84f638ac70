#pragma once
// Types text into whatever window has the keyboard focus.
#include <chrono>
#include <string_view>

#include "shell/result.h"

namespace quillo::platform {

struct TyperOptions {
  // How long clients get to take a changed keyboard map before keys use it, and again
  // before it changes once more. Shorter pauses garble text in slower clients.
  std::chrono::milliseconds remap_pause{20};
};

class Typer {
 public:
  virtual ~Typer() = default;
  // Types UTF-8 text: newline as Return, tab as Tab; other control characters are dropped.
  // The error text is a short description of the cause.
  virtual Result<void> type_text(std::string_view text) = 0;
};

}  // namespace quillo::platform
