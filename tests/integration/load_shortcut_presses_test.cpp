// 500 presses of the dictation shortcut within 10 s, as XTest key events on a private X
// server while the application's own X11 grab holds the combination: every press is
// handled in turn, recordings start and stop alternately, and afterwards nothing is left
// running and the application still answers.
#include <atomic>
#include <thread>

#include "app/run.h"
#include "load_desktop.h"
#include "page_command.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "shell/default_backend.h"
#include "support/desktop/x11_probe.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kPresses = 500;
constexpr auto kPressPeriod = 20ms;  // 500 presses in 10 s

TEST(LoadShortcutPresses, FiveHundredPressesInTenSecondsAreHandledInTurn) {
  ToneDesktop tone;
  ASSERT_TRUE(tone.microphone().ready()) << tone.microphone().output();
  const DesktopSession& desktop = tone.session();
  StatusNotifierHost& tray = tone.tray();
  // Nothing to type: typed keys would mix with the presses.
  ScopedEnv text("WHISPER_STAND_IN_TEXT", "");
  ScopedEnv mode("WHISPER_STAND_IN_MODE", "file");

  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  run_then_quit([&] {
    auto& backend = dynamic_cast<shell::GtkBackend&>(app.backend());
    WebKitWebView* page = backend.webview("main");
    ASSERT_TRUE(wait_loaded(page));
    ASSERT_TRUE(record_events(
        page, {"recording-started", "recording-finished", "transcription-success", "transcription-error"}));
    auto signed_in = page_command(app, "set_auth_token", {{"token", "test-token"}});
    ASSERT_TRUE(signed_in.ok()) << signed_in.error();

    ShortcutKeyboard keyboard(desktop.display());
    ASSERT_TRUE(keyboard.ready());
    std::atomic<int> sent{0};
    std::thread typing([&] {
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; i < kPresses; ++i) {
        keyboard.press();
        ++sent;
        next += kPressPeriod;
        std::this_thread::sleep_until(next);
      }
    });
    bool all_sent = pump_until([&] { return sent.load() == kPresses; }, 60s);
    typing.join();
    ASSERT_TRUE(all_sent);

    auto seen = [&] {
      auto text = run_script(page, "return JSON.stringify(window.__seen);", 30s);
      return Json::parse(text.value_or("null"), nullptr, false);
    };
    auto count = [](const Json& events, const std::string& prefix) {
      int n = 0;
      for (const auto& e : events) n += e[0].get<std::string>().rfind(prefix, 0) == 0;
      return n;
    };
    Json events;
    // The last press is a stop: its "recording-finished" ends the presses' events.
    ASSERT_TRUE(pump_until([&] { return count(events = seen(), "recording-finished") >= kPresses / 2; }, 60s))
        << count(events, "recording-finished") << " of " << kPresses / 2 << " stops reached the page";

    // Started and finished alternate, one of each per pair of presses. A transcription that
    // ends while a newer recording runs announces that recording again: a second
    // "recording-started" with no stop between, never more often than transcriptions ended.
    // The tone is never silent and a stop before the first samples is not silent either:
    // every stop has its transcription task.
    int index = 0, with_sound = 0, outcomes = 0, announced_again = 0;
    for (const auto& e : events) {
      const std::string name = e[0];
      if (name.rfind("transcription-", 0) == 0) ++outcomes;
      if (name.rfind("recording-", 0) != 0) continue;
      if (name == "recording-started" && index % 2 == 1) {
        ++announced_again;
        ASSERT_LE(announced_again, outcomes) << "press " << index;
        continue;
      }
      const char* expected = index % 2 == 0 ? "recording-started" : "recording-finished";
      ASSERT_EQ(name, expected) << "press " << index + 1;
      if (name == "recording-finished" && e[1].get<std::uint64_t>() > 0) ++with_sound;
      ++index;
    }
    EXPECT_EQ(index, kPresses);
    EXPECT_GT(with_sound, 0) << "no recording had sound";
    EXPECT_TRUE(pump_until(
        [&] {
          events = seen();
          return count(events, "transcription-") >= kPresses / 2;
        },
        120s))
        << count(events, "transcription-") << " transcriptions for " << kPresses / 2 << " recordings";
    EXPECT_EQ(count(events, "transcription-error"), 0) << events.dump();

    // Nothing left running: no recording, no level loop, no transcription task.
    auto& state = app.state<session::AppState>();
    EXPECT_FALSE(state->is_recording.load());
    EXPECT_TRUE(wait_runtime_idle(app, 30s)) << "a task of the run time is still running";
    EXPECT_EQ(count(seen(), "transcription-"), kPresses / 2) << "one transcription per recording, no more";

    X11Probe x(desktop.display());
    auto indicator = x.find_by_role("recording-indicator");
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(pump_until([&] { return !x.is_mapped(*indicator); }, 10s)) << "the indicator still shows";
    auto item = tray.wait_for_item(10s);
    ASSERT_TRUE(item);
    std::string label;
    EXPECT_TRUE(pump_until([&] { return (label = tray.item_property_served_here(*item, "XAyatanaLabel").value_or("(no label)")).empty(); }, 10s)) << "tray: " << label;

    // Still answering: the page's calls and one more dictation.
    EXPECT_EQ(run_script(page, "return await window.__quillo.invoke('get_platform_modifier_label');"),
              std::optional<std::string>("Alt"));
    keyboard.press();
    EXPECT_TRUE(pump_until([&] { return state->is_recording.load(); }, 10s)) << "a press after the storm";
    EXPECT_TRUE(pump_until([&] { return x.is_mapped(*indicator); }, 10s));
    pump_until([] { return false; }, 200ms);  // long enough to hold sound
    keyboard.press();
    EXPECT_TRUE(pump_until([&] { return !state->is_recording.load(); }, 10s));
    EXPECT_TRUE(pump_until(
        [&] {
          events = seen();
          return count(events, "transcription-") == kPresses / 2 + 1;
        },
        30s))
        << count(events, "transcription-") << " transcriptions";
  });
  shell::run_app(app);
}

}  // namespace
}  // namespace quillo::test
