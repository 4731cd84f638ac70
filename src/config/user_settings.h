#pragma once
// The user's settings in "settings.json": five text keys, each reader with its own default.
#include <optional>
#include <string>

#include "shell/store.h"

namespace quillo::config {

inline constexpr char kSettingsFile[] = "settings.json";
inline constexpr char kShortcutKey[] = "shortcut";
inline constexpr char kShortcutTranslateKey[] = "shortcut_translate";
inline constexpr char kVocabKey[] = "vocab";
inline constexpr char kInputDeviceKey[] = "input_device";
inline constexpr char kIndicatorPositionKey[] = "indicator_position";

// The member's text when it holds a JSON string; nullopt when absent or of another type.
std::optional<std::string> setting_text(const shell::Store& store, const std::string& key);

// Opens the settings and reads one key as text: nullopt when the store cannot be opened,
// the key is absent or it is not a string.
std::optional<std::string> read_setting_text(const shell::App& app, const std::string& key);

// Stores the text and saves. A store that cannot be opened stores nothing; a failed save
// is an error too, with the value left in memory for this process.
Result<void> write_setting_text(const shell::App& app, const std::string& key, const std::string& text);

}  // namespace quillo::config
