#pragma once
// Types text into whatever window has the keyboard focus.
#include <chrono>
#include <string_view>

#include "base/result.h"

namespace quillo::platform {

// A receiver translates a key event with the keyboard map it holds when it reads the event,
// so a borrowed keycode takes a new character only once the receiver has read every key on
// it. Receivers that answer pings say so; for the others the typer counts a guard.
class TyperOptions {
 public:
  struct Values {
    // For receivers that answer no ping: a borrowed keycode takes a new character only this
    // long after its last key event. At least 300 ms.
    std::chrono::milliseconds guard{500};
    // Borrowed keycodes keep their characters this long after the last key before they are
    // given back (once the receiver has read them).
    std::chrono::milliseconds restore_delay{10'000};
    // A receiver that answers pings but leaves one unanswered this long does not respond:
    // the typing run fails. At least 5 s.
    std::chrono::milliseconds answer_bound{10'000};
  };

  TyperOptions() = default;
  // The options, or why they are refused.
  static Result<TyperOptions> make(Values values);

  std::chrono::milliseconds guard() const { return values_.guard; }
  std::chrono::milliseconds restore_delay() const { return values_.restore_delay; }
  std::chrono::milliseconds answer_bound() const { return values_.answer_bound; }

 private:
  explicit TyperOptions(Values values) : values_(values) {}
  Values values_;
};

inline constexpr const char* kNotResponding = "the focused application does not respond";
// X delivers every key to a client that holds the keyboard, and cannot say which one does.
inline constexpr const char* kKeyboardHeld =
    "another application holds the keyboard (a screen locker, an open menu or a window that captures the keyboard)";

class Typer {
 public:
  virtual ~Typer() = default;
  // Types UTF-8 text: newline as Return, tab as Tab; other control characters are dropped.
  // The error text is a short description of the cause.
  virtual Result<void> type_text(std::string_view text) = 0;
};

}  // namespace quillo::platform
