#pragma once
// Key combinations as the hot-key layer registers them: modifiers plus one physical key,
// named by its W3C UI Events `code` value so that the keyboard layout does not move it.
#include <cstdint>
#include <string>

namespace quillo::shell {

enum Modifier : std::uint8_t {
  kAlt = 1 << 0,
  kControl = 1 << 1,
  kShift = 1 << 2,
  kSuper = 1 << 3,
};

struct ParsedShortcut {
  std::uint8_t modifiers = 0;  // bit set of Modifier
  std::string code;            // "KeyQ", "Digit7", "Space", "Enter", "F12", ...

  bool operator==(const ParsedShortcut&) const = default;
};

enum class ShortcutState { kPressed, kReleased };

// "Alt+KeyQ": for messages and test logs.
std::string describe(const ParsedShortcut& shortcut);

}  // namespace quillo::shell
