#include "app/settings_commands.h"

#include "app/shortcuts.h"
#include "config/user_settings.h"
#include "session/app_state.h"
#include "shell/store.h"

namespace quillo::app {

namespace {

const char* shortcut_key(const std::string& action) {
  return action == "translate" ? config::kShortcutTranslateKey : config::kShortcutKey;
}

// The write pattern: store the argument's text under `key` and save; a failed save fails
// the command, the value staying in force for this run.
void write_text_arg(shell::App& app, const CommandArgs& args, const char* arg, const char* key,
                    shell::Responder& respond) {
  auto text = args.stored_text(arg);
  if (!text) return respond(Error{text.error()});
  auto written = config::write_setting_text(app, key, *text);
  if (!written) return respond(Error{written.error()});
  respond(Json(nullptr));
}

// The read pattern: the key's text, or `fallback` when absent or not a string.
void read_text(shell::App& app, const char* key, const char* fallback, shell::Responder& respond) {
  auto store = shell::store_open(app, config::kSettingsFile);
  if (!store) return respond(Error{store.error()});
  respond(Json(config::setting_text(**store, key).value_or(fallback)));
}

}  // namespace

void update_shortcut(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  auto action = args.text("action");
  if (!action) return respond(Error{action.error()});
  auto shortcut = args.stored_text("shortcutStr");
  if (!shortcut) return respond(Error{shortcut.error()});
  auto store = shell::store_open(app, config::kSettingsFile);
  if (!store) return respond(Error{store.error()});
  (*store)->set(shortcut_key(*action), *shortcut);
  auto saved = (*store)->save();
  // Registered whether or not it was saved: the new combination works for this run.
  auto registered = register_shortcuts(app);
  if (!saved) return respond(Error{registered ? saved.error() : saved.error() + "; " + registered.error()});
  if (!registered) return respond(Error{registered.error()});
  respond(Json(nullptr));
}

void get_current_shortcut(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  auto action = args.text("action");
  if (!action) return respond(Error{action.error()});
  auto store = shell::store_open(app, config::kSettingsFile);
  if (!store) return respond(Error{store.error()});
  // The parser that registers the combination answers: the page shows what is in force.
  respond(Json(shortcut_in_force(**store, *action != "translate")));
}

void save_vocab(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  write_text_arg(app, args, "vocab", config::kVocabKey, respond);
}

void get_vocab(shell::App& app, const CommandArgs&, shell::Responder& respond) {
  read_text(app, config::kVocabKey, "", respond);
}

void set_auth_token(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  // Far above any real access token; it goes out as a header with every backend call.
  constexpr std::size_t kMaxTokenBytes = 16 * 1024;
  auto token = args.optional_text("token");
  if (!token) return respond(Error{token.error()});
  bool too_long = *token && (*token)->size() > kMaxTokenBytes;
  auto& cell = *app.state<session::AppState>()->auth_token;
  {
    std::lock_guard lock(cell.mutex);
    // A refused token still ends the one held before: that is no longer the page's session.
    cell.value = too_long ? std::nullopt : std::move(*token);
  }
  if (too_long) {
    return respond(args.invalid("token", "the token is longer than " + std::to_string(kMaxTokenBytes / 1024) +
                                             " KiB (" + std::to_string(kMaxTokenBytes) + " bytes)"));
  }
  respond(Json(nullptr));
}

void get_indicator_position(shell::App& app, const CommandArgs&, shell::Responder& respond) {
  read_text(app, config::kIndicatorPositionKey, "top-left", respond);
}

void set_indicator_position(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  write_text_arg(app, args, "position", config::kIndicatorPositionKey, respond);
}

void get_selected_input_device(shell::App& app, const CommandArgs&, shell::Responder& respond) {
  read_text(app, config::kInputDeviceKey, "default", respond);
}

void set_input_device(shell::App& app, const CommandArgs& args, shell::Responder& respond) {
  write_text_arg(app, args, "device", config::kInputDeviceKey, respond);
}

}  // namespace quillo::app
