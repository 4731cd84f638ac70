#pragma once
// What a dictation through the running application needs around it: the settings page
// recording the events a dictation sends, a sign-in handed over as the page does it, a
// focused text window that keeps what it is typed, and the shortcut's keyboard. Built on
// the main loop (inside run_then_quit); `ready()` says what failed, if anything did.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "load_desktop.h"
#include "page_command.h"
#include "session/app_state.h"

namespace quillo::test {

class DictationDesk {
 public:
  DictationDesk(shell::App& app, const DesktopSession& desktop, const std::string& token)
      : app_(app), typed_(desktop.dir().path() / "typed.txt"), failure_(set_up(desktop, token)) {}

  ::testing::AssertionResult ready() const {
    if (failure_.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failure_;
  }

  // The events the page was sent, as [[name, payload], ...].
  std::string seen() const {
    return run_script(page_, "return JSON.stringify(window.__seen);").value_or("(no answer)");
  }

  // One dictation: a press, a short recording, the press that stops it.
  ::testing::AssertionResult dictate() {
    auto& state = app_.state<session::AppState>();
    keyboard_->press();
    if (!pump_until([&] { return state->is_recording.load(); }, std::chrono::seconds(10)))
      return ::testing::AssertionFailure() << "the press started no recording";
    pump_until([] { return false; }, std::chrono::milliseconds(150));  // how long it records
    keyboard_->press();
    if (!pump_until([&] { return !state->is_recording.load(); }, std::chrono::seconds(10)))
      return ::testing::AssertionFailure() << "the second press did not stop the recording";
    return ::testing::AssertionSuccess();
  }

  WebKitWebView* page() const { return page_; }
  const std::filesystem::path& typed() const { return typed_; }
  PipedChild& window() { return *window_; }
  ShortcutKeyboard& keyboard() { return *keyboard_; }

 private:
  // What failed, or nothing.
  std::string set_up(const DesktopSession& desktop, const std::string& token) {
    page_ = dynamic_cast<shell::GtkBackend&>(app_.backend()).webview("main");
    if (!wait_loaded(page_)) return "the settings page did not load";
    if (!record_events(page_, {"transcription-success", "transcription-error", "injection-error"}))
      return "the page does not record events";
    auto signed_in = page_command(app_, "set_auth_token", {{"token", token}});
    if (!signed_in) return "sign-in: " + signed_in.error();
    window_ = std::make_unique<PipedChild>(std::vector<std::string>{QUILLO_FIXTURE_DIR "/text-window", typed_.string()});
    if (window_->read_line(std::chrono::seconds(20)) != std::optional<std::string>("ready"))
      return "the text window did not take the focus";
    keyboard_ = std::make_unique<ShortcutKeyboard>(desktop.display());
    if (!keyboard_->ready()) return "no keyboard for the shortcut";
    return "";
  }

  shell::App& app_;
  std::filesystem::path typed_;
  WebKitWebView* page_ = nullptr;
  std::unique_ptr<PipedChild> window_;
  std::unique_ptr<ShortcutKeyboard> keyboard_;
  std::string failure_;
};

}  // namespace quillo::test
