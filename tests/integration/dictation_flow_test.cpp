// A whole dictation, in this process, on the application as build/quillo assembles it: a
// private X server and PulseAudio daemon, German speech played into the virtual
// microphone between two presses of the shortcut, the whisper-cli stand-in beside this
// executable, and a text window of the test's own that receives the typed result.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/run.h"
#include "platform/services.h"
#include "shell/builder.h"
#include "shell/default_backend.h"
#include "shell/gtk/gtk_backend.h"
#include "support/child_process.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop/pulse_daemon.h"
#include "support/desktop/status_notifier_host.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTranscript = "Grüße aus Köln – 5 € für Straße\nZweite Zeile";
constexpr int kMicRate = PulseDaemon::kMicRate;

// Runs a program to its end; the main loop keeps turning meanwhile.
void run(const std::vector<std::string>& argv, const Environment& env, const fs::path& log) {
  ChildProcess child(argv, env, log);
  std::optional<int> status;
  ASSERT_TRUE(pump_until([&] { return (status = child.wait_for_exit(0ms)).has_value(); }, 30s)) << argv[0];
  ASSERT_EQ(status, 0) << argv[0] << ": " << child.output();
}

TEST(DictationFlow, SpeechBetweenTwoPressesIsTypedIntoTheFocusedWindow) {
  DesktopSession desktop;
  desktop.apply_to_this_process();
  StatusNotifierHost tray(desktop.bus_address());
  PulseDaemon pulse(desktop);
  ASSERT_TRUE(pulse.ready()) << pulse.output();

  const std::string speech = german_speech(desktop, "Grüße aus Köln, fünf Euro für die Straße. Zweite Zeile.");
  ASSERT_GT(speech.size(), static_cast<std::size_t>(kMicRate));  // more than half a second
  const long speech_ms = static_cast<long>(speech.size() / 2 * 1000 / kMicRate);

  fs::path models = desktop.dir().path() / "data" / "com.verdane.quillo-app" / "models";
  fs::create_directories(models);
  write_file(models / "ggml-large-v3-turbo-q5_0.bin", "the stand-in only checks that it can read this");
  ScopedEnv text("WHISPER_STAND_IN_TEXT", kTranscript);
  ScopedEnv expect_ms("WHISPER_STAND_IN_EXPECT_MS", std::to_string(speech_ms));
  ScopedEnv mode("WHISPER_STAND_IN_MODE", "file");

  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  run_then_quit([&] {
    auto& backend = dynamic_cast<shell::GtkBackend&>(app.backend());
    X11Probe x(desktop.display());
    auto env = desktop.environment();
    auto xdotool = [&](const char* keys) {
      run({"/usr/bin/xdotool", "key", keys}, env, desktop.dir().path() / "xdotool.log");
    };

    // The settings page records the events it is sent.
    WebKitWebView* page = backend.webview("main");
    ASSERT_TRUE(wait_loaded(page));
    ASSERT_EQ(run_script(page,
                         "window.__seen = [];"
                         "for (const name of ['transcription-started', 'transcription-success',"
                         "                    'transcription-error', 'injection-error'])"
                         "  await window.__quillo.listen(name, e => window.__seen.push([name, e.payload]));"
                         // The page hands over its (empty) session on start; let that pass first.
                         "await new Promise(r => setTimeout(r, 500));"
                         "await window.__quillo.invoke('log_msg', {msg: 'settled'});"
                         "return 'ok';"),
              std::optional<std::string>("ok"));
    auto seen = [&] { return run_script(page, "return JSON.stringify(window.__seen);").value_or("(no answer)"); };

    // Signed in the way the page does it.
    std::optional<Result<OrderedJson>> answer;
    app::dispatch_command(app, {"main", "set_auth_token", Json{{"token", "test-token"}}},
                          [&](Result<OrderedJson> result) { answer = std::move(result); });
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }, 10s));
    ASSERT_TRUE(answer->ok()) << answer->error();

    fs::path typed = desktop.dir().path() / "typed.txt";
    PipedChild window({QUILLO_FIXTURE_DIR "/text-window", typed.string()});
    ASSERT_EQ(window.read_line(20s), "ready");

    auto recording = [&] { return app.state<app::AppState>()->is_recording.load(); };
    xdotool("alt+q");
    ASSERT_TRUE(pump_until(recording, 10s)) << "the first press did not start a recording";
    auto indicator = x.find_by_role("recording-indicator");
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(pump_until([&] { return x.is_mapped(*indicator); }, 10s)) << "the indicator shows while recording";

    std::atomic<bool> played{false};
    std::thread player([&] {
      pulse.play(speech);
      played = true;
    });
    bool finished = pump_until([&] { return played.load(); }, 30s);
    player.join();
    ASSERT_TRUE(finished);
    // Stop once the application holds the speech but for the stream's last 10 ms fragment:
    // how long the sound server and the stream take to hand it over depends on the machine.
    auto recorded_ms = [&] {
      auto& state = *app.state<app::AppState>();
      std::uint32_t rate;
      {
        std::lock_guard lock(state.sample_rate->mutex);
        rate = state.sample_rate->value;
      }
      std::lock_guard lock(state.audio_buffer->mutex);
      return rate == 0 ? 0L : static_cast<long>(state.audio_buffer->value.size() * 1000 / rate);
    };
    EXPECT_TRUE(pump_until([&] { return recorded_ms() >= speech_ms - 20; }, 30s))
        << "recorded " << recorded_ms() << " of " << speech_ms << " ms";
    xdotool("alt+q");

    EXPECT_TRUE(pump_until([&] { return fs::exists(typed) && read_file(typed) == kTranscript; }, 30s))
        << "typed: \"" << (fs::exists(typed) ? read_file(typed) : "") << "\"; events: " << seen();
    Json expected = Json::array(
        {Json::array({"transcription-started", nullptr}), Json::array({"transcription-success", kTranscript})});
    EXPECT_TRUE(pump_until([&] { return seen() == expected.dump(); }, 10s)) << seen();
    EXPECT_TRUE(pump_until([&] { return !x.is_mapped(*indicator); }, 10s)) << "the indicator is hidden again";
    auto item = tray.wait_for_item(10s);
    ASSERT_TRUE(item);
    // The item answers on this thread's loop: ask from another one.
    auto label = [&] {
      std::optional<std::string> value;
      std::atomic<bool> done{false};
      std::thread asking([&] {
        value = tray.item_property(*item, "XAyatanaLabel");
        done = true;
      });
      pump_until([&] { return done.load(); }, 10s);
      asking.join();
      return value.value_or("(no label)");
    };
    std::string last;
    EXPECT_TRUE(pump_until([&] { return (last = label()).empty(); }, 10s)) << "tray title: \"" << last << "\"";
    EXPECT_FALSE(recording());
  });
  shell::run_app(app);
}

}  // namespace
}  // namespace quillo::test
