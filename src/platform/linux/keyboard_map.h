#pragma once
// The core keyboard map as the server holds it, and what the typer puts on the spare
// keycodes it borrows.
#include <vector>

#include "base/result.h"

struct _XDisplay;

namespace quillo::platform {

using Keysym = unsigned long;
using Keycode = unsigned char;

// A key that types one character: its keycode, and whether Shift selects the character.
struct Key {
  Keycode keycode;
  bool shift;
};

// The core keyboard map as the server holds it.
struct KeyboardMap {
  int min = 0, max = 0, per = 0;
  std::vector<Keysym> syms;
  Keysym at(int keycode, int column) const;
  bool empty(int keycode) const;
};
Result<KeyboardMap> read_keyboard_map(_XDisplay* display);

// What we put on a borrowed keycode: the first level's character, and the second level's
// (0 while free, when the keycode carries the first level's character on both levels).
struct KeycodeLevels {
  Keysym level[2] = {0, 0};
  bool empty() const { return level[0] == 0; }
  bool held_by(const KeyboardMap& map, int keycode) const;
};

}  // namespace quillo::platform
