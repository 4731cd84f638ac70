#pragma once
// The physical key behind a W3C UI Events `code` value, as an X keycode.
#include <optional>
#include <string_view>

namespace quillo::shell {

// The X server's keycode of the key: its evdev scancode plus 8. Only the keys that a
// shortcut may name ("KeyA".."KeyZ", "Digit0".."Digit9", "Space", "Enter", "F1".."F12").
std::optional<unsigned> x_keycode_of(std::string_view code);

}  // namespace quillo::shell
