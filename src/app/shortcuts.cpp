#include "app/shortcuts.h"

#include <optional>
#include <utility>
#include <vector>

#include "audio/recording_control.h"
#include "base/unicode.h"
#include "config/user_settings.h"
#include "shell/global_shortcut_plugin.h"
#include "shell/store.h"

namespace quillo::app {

using shell::ParsedShortcut;

namespace {

ParsedShortcut default_shortcut(bool is_dictation) {
  return ParsedShortcut{shell::kAlt, is_dictation ? "KeyQ" : "KeyW"};
}

std::optional<std::uint8_t> modifier_of(const std::string& token) {
  if (token == "COMMAND" || token == "CMD" || token == "META" || token == "SUPER") return shell::kSuper;
  if (token == "CONTROL" || token == "CTRL") return shell::kControl;
  if (token == "ALT" || token == "OPTION") return shell::kAlt;
  if (token == "SHIFT") return shell::kShift;
  return std::nullopt;
}

std::optional<std::string> key_of(const std::string& token) {
  if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') return "Key" + token;
  if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') return "Digit" + token;
  if (token == "SPACE") return "Space";
  if (token == "ENTER") return "Enter";
  for (int n = 1; n <= 12; ++n) {
    if (token == "F" + std::to_string(n)) return token;
  }
  return std::nullopt;
}

struct BothShortcuts {
  ParsedShortcut dictation;
  ParsedShortcut translation;
};

ParsedShortcut read_one(const shell::Store& store, bool is_dictation) {
  if (is_dictation) return parse_shortcut(config::setting_text(store, config::kShortcutKey).value_or("Default"), true);
  return parse_shortcut(config::setting_text(store, config::kShortcutTranslateKey).value_or("Option+W"), false);
}

BothShortcuts read_both(const shell::Store& store) { return {read_one(store, true), read_one(store, false)}; }

}  // namespace

ParsedShortcut parse_shortcut(std::string_view text, bool is_dictation) {
  if (text == "Default") return default_shortcut(is_dictation);
  ParsedShortcut parsed;
  bool has_key = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    auto upper = to_upper_full(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (!upper) return default_shortcut(is_dictation);
    if (auto modifier = modifier_of(*upper)) {
      parsed.modifiers |= *modifier;
    } else if (auto key = key_of(*upper)) {
      parsed.code = *key;
      has_key = true;
    } else {
      return default_shortcut(is_dictation);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return has_key ? parsed : default_shortcut(is_dictation);
}

std::string format_shortcut(const ParsedShortcut& shortcut) {
  std::string text;
  for (auto [bit, word] : {std::pair{shell::kSuper, "Command"}, {shell::kControl, "Control"}, {shell::kAlt, "Alt"},
                           {shell::kShift, "Shift"}}) {
    if (shortcut.modifiers & bit) text += std::string(word) + "+";
  }
  std::string_view code = shortcut.code;
  if (code.starts_with("Key")) code.remove_prefix(3);
  if (code.starts_with("Digit")) code.remove_prefix(5);
  return text + std::string(code);
}

std::string shortcut_in_force(const shell::Store& store, bool is_dictation) {
  ParsedShortcut parsed = read_one(store, is_dictation);
  return parsed == default_shortcut(is_dictation) ? "Default" : format_shortcut(parsed);
}

Result<void> register_shortcuts(shell::App& app) {
  auto plugin = app.plugin<shell::GlobalShortcutPlugin>();
  if (!plugin) return make_error("the global-shortcut plug-in is not registered");
  (void)plugin->unregister_all(app);
  auto store = shell::store_open(app, config::kSettingsFile);
  if (!store) return Error{store.error()};
  BothShortcuts both = read_both(**store);
  if (auto registered = plugin->register_shortcut(app, both.dictation); !registered) return registered;
  return plugin->register_shortcut(app, both.translation);
}

void handle_shortcut_event(shell::App& app, const ParsedShortcut& shortcut, shell::ShortcutState state) {
  if (state == shell::ShortcutState::kReleased) return;
  auto store = shell::store_open(app, config::kSettingsFile);
  if (!store) fatal("cannot open the settings store: " + store.error());
  BothShortcuts both = read_both(**store);
  if (shortcut == both.dictation) {
    audio::toggle_recording(app, false);
  } else if (shortcut == both.translation) {
    audio::toggle_recording(app, true);
  }
}

}  // namespace quillo::app
