#include "platform/linux/keyboard_map.h"

#include <X11/Xlib.h>

namespace quillo::platform {

Keysym KeyboardMap::at(int keycode, int column) const {
  if (keycode < min || keycode > max || column >= per) return NoSymbol;
  return syms[static_cast<std::size_t>((keycode - min) * per + column)];
}

bool KeyboardMap::empty(int keycode) const {
  for (int column = 0; column < per; ++column) {
    if (at(keycode, column) != NoSymbol) return false;
  }
  return true;
}

Result<KeyboardMap> read_keyboard_map(Display* display) {
  KeyboardMap map;
  XDisplayKeycodes(display, &map.min, &map.max);
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(map.min), map.max - map.min + 1, &map.per);
  if (!syms) return make_error("cannot read the keyboard map");
  map.syms.assign(syms, syms + (map.max - map.min + 1) * map.per);
  XFree(syms);
  return map;
}

bool KeycodeLevels::held_by(const KeyboardMap& map, int keycode) const {
  if (empty()) return false;
  return map.at(keycode, 0) == level[0] && map.at(keycode, 1) == (level[1] ? level[1] : level[0]);
}

}  // namespace quillo::platform
