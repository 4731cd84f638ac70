#include "config/user_settings.h"

namespace quillo::config {

std::optional<std::string> setting_text(const shell::Store& store, const std::string& key) {
  auto value = store.get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> read_setting_text(const shell::App& app, const std::string& key) {
  auto store = shell::store_open(app, kSettingsFile);
  if (!store) return std::nullopt;
  return setting_text(**store, key);
}

Result<void> write_setting_text(const shell::App& app, const std::string& key, const std::string& text) {
  auto store = shell::store_open(app, kSettingsFile);
  if (!store) return Error{store.error()};
  (*store)->set(key, text);
  return (*store)->save();
}

}  // namespace quillo::config
