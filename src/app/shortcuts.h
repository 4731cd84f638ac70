#pragma once
// The dictation and translation shortcuts: their stored text, its parsing, their
// registration with the hot-key layer and the handler of their key events.
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/hotkey.h"
#include "shell/store.h"

namespace quillo::app {

// Never fails: a text that cannot be read gives the action's default combination
// (Alt+KeyQ for dictation, Alt+KeyW for translation).
shell::ParsedShortcut parse_shortcut(std::string_view text, bool is_dictation);

// The combination in the stored format, modifiers first in a fixed order: "Command+Alt+Z".
std::string format_shortcut(const shell::ParsedShortcut& shortcut);

// What is in force for an action, as the settings hold it now: "Default" when that is the
// action's default combination (also for a text the parser cannot read), otherwise the
// combination in the stored format. The stored text itself is left as it is.
std::string shortcut_in_force(const shell::Store& store, bool is_dictation);

// Replaces the registered combinations with the two read from "settings.json".
Result<void> register_shortcuts(shell::App& app);

void handle_shortcut_event(shell::App& app, const shell::ParsedShortcut& shortcut, shell::ShortcutState state);

}  // namespace quillo::app
