#include "shell/hotkey.h"

namespace quillo::shell {

std::string describe(const ParsedShortcut& shortcut) {
  std::string out;
  if (shortcut.modifiers & kSuper) out += "Super+";
  if (shortcut.modifiers & kControl) out += "Control+";
  if (shortcut.modifiers & kAlt) out += "Alt+";
  if (shortcut.modifiers & kShift) out += "Shift+";
  return out + shortcut.code;
}

}  // namespace quillo::shell
