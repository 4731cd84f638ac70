#pragma once
// Types text into whatever window has the keyboard focus.
#include <chrono>
#include <string_view>

#include "base/result.h"

namespace quillo::platform {

struct TyperOptions {
  // A receiver translates a key event with the keyboard map it holds when it reads the event,
  // so a keycode given a new character while an earlier event on it is unread garbles that
  // event. A borrowed keycode therefore takes a new character only this long (at least
  // 300 ms) after its last key event: receivers that stall up to this long type exactly.
  std::chrono::milliseconds guard{500};
  // Borrowed keycodes keep their characters this long after the last key, for receivers
  // still working through a long text, before they are given back.
  std::chrono::milliseconds restore_delay{10'000};
};

class Typer {
 public:
  virtual ~Typer() = default;
  // Types UTF-8 text: newline as Return, tab as Tab; other control characters are dropped.
  // The error text is a short description of the cause.
  virtual Result<void> type_text(std::string_view text) = 0;
};

}  // namespace quillo::platform
