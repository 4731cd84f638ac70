// A whole dictation, in this process, on the application as build/quillo assembles it: a
// private X server and PulseAudio daemon, German speech played into the virtual
// microphone between two presses of the shortcut, the whisper-cli stand-in beside this
// executable, the backend stand-in on a port of its own, and a text window of the test's
// own that receives the typed result; then two more, the second started while the first is
// still being transcribed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/run.h"
#include "backend_stand_in.h"
#include "page_command.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "shell/builder.h"
#include "shell/default_backend.h"
#include "shell/gtk/gtk_backend.h"
#include "support/child_process.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop/pulse_daemon.h"
#include "support/desktop/status_notifier_host.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/header_only_model.h"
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
  write_header_only_model(models / "ggml-large-v3-turbo-q5_0.bin");
  ScopedEnv text("WHISPER_STAND_IN_TEXT", kTranscript);
  ScopedEnv expect_ms("WHISPER_STAND_IN_EXPECT_MS", std::to_string(speech_ms));
  ScopedEnv mode("WHISPER_STAND_IN_MODE", "file");
  // Never the built-in address: another test's backend stand-in may listen there.
  BackendStandIn server;
  ScopedEnv base("SUPABASE_URL", server.base());
  // Polishing hands the transcript back as it is, so that its line break is typed.
  server.set({{"op", "polish-text"}, {"mode", "reply"}, {"body", Json{{"polished_text", kTranscript}}.dump()}});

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
    auto signed_in = page_command(app, "set_auth_token", {{"token", server.sign_in()}});
    ASSERT_TRUE(signed_in.ok()) << signed_in.error();

    fs::path typed = desktop.dir().path() / "typed.txt";
    PipedChild window({QUILLO_FIXTURE_DIR "/text-window", typed.string()});
    ASSERT_EQ(window.read_line(20s), "ready");

    auto item = tray.wait_for_item(10s);
    ASSERT_TRUE(item);
    // The tray's label and, for hosts that draw no label, its Title.
    auto tray_text = [&](const char* property) {
      return tray.item_property_served_here(*item, property).value_or("(none)");
    };
    auto label_and_title = [&] { return tray_text("XAyatanaLabel") + "|" + tray_text("Title"); };
    // At rest the Title is the application's name, as the tray library sets it.
    const std::string at_rest = "|" + std::string(g_get_application_name());
    ASSERT_EQ(label_and_title(), at_rest);

    auto recording = [&] { return app.state<session::AppState>()->is_recording.load(); };
    xdotool("alt+q");
    // What the application made of the press: refused for want of a sign-in (" LOGIN"), or
    // never told of it.
    auto press_outcome = [&] {
      auto& token = *app.state<session::AppState>()->auth_token;
      std::lock_guard lock(token.mutex);
      return "tray \"" + label_and_title() + "\", " + (token.value ? "signed in" : "signed out");
    };
    ASSERT_TRUE(pump_until(recording, 10s)) << "the first press did not start a recording: " << press_outcome();
    auto indicator = x.find_by_role("recording-indicator");
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(pump_until([&] { return x.is_mapped(*indicator); }, 10s)) << "the indicator shows while recording";
    std::string last;
    EXPECT_TRUE(pump_until([&] { return (last = label_and_title()) == " REC| REC"; }, 10s)) << last;

    // Stop once the application holds the speech but for the stream's last 10 ms fragment:
    // how long the sound server and the stream take to hand it over depends on the machine.
    auto recorded_ms = [&] {
      auto& state = *app.state<session::AppState>();
      std::uint32_t rate;
      {
        std::lock_guard lock(state.sample_rate->mutex);
        rate = state.sample_rate->value;
      }
      std::lock_guard lock(state.audio_buffer->mutex);
      return rate == 0 ? 0L : static_cast<long>(state.audio_buffer->value.size() * 1000 / rate);
    };
    // The speech into the running recording, then the press that stops it.
    auto speak_then_stop = [&] {
      const long before = recorded_ms();  // a recording may have run for a while already
      std::atomic<bool> played{false};
      std::thread player([&] {
        pulse.play(speech);
        played = true;
      });
      bool finished = pump_until([&] { return played.load(); }, 30s);
      player.join();
      ASSERT_TRUE(finished);
      EXPECT_TRUE(pump_until([&] { return recorded_ms() - before >= speech_ms - 20; }, 30s))
          << "recorded " << recorded_ms() - before << " of " << speech_ms << " ms";
      xdotool("alt+q");
    };
    speak_then_stop();

    EXPECT_TRUE(pump_until([&] { return fs::exists(typed) && read_file(typed) == kTranscript; }, 30s))
        << "typed: \"" << (fs::exists(typed) ? read_file(typed) : "") << "\"; events: " << seen();
    Json expected = Json::array(
        {Json::array({"transcription-started", nullptr}), Json::array({"transcription-success", kTranscript})});
    EXPECT_TRUE(pump_until([&] { return seen() == expected.dump(); }, 10s)) << seen();
    EXPECT_TRUE(pump_until([&] { return !x.is_mapped(*indicator); }, 10s)) << "the indicator is hidden again";
    EXPECT_TRUE(pump_until([&] { return (last = label_and_title()) == at_rest; }, 10s)) << "tray: \"" << last << "\"";
    EXPECT_FALSE(recording());
    auto polished = server.requests("/functions/v1/polish-text");
    ASSERT_EQ(polished.size(), 1u);
    EXPECT_EQ(Json::parse(polished[0]["body"].get<std::string>())["text"], kTranscript);

    // The next dictation starts while the one before is still being transcribed: that one's
    // end leaves the running recording's indicator and tray title alone and announces it again.
    fs::path release = desktop.dir().path() / "release-transcription";
    ScopedEnv held("WHISPER_STAND_IN_HOLD", release.string());
    ScopedEnv any_length("WHISPER_STAND_IN_EXPECT_MS", "");
    ASSERT_EQ(run_script(page,
                         "window.__later = [];"
                         "for (const name of ['recording-started', 'transcription-success'])"
                         "  await window.__quillo.listen(name, () => window.__later.push(name));"
                         "return 'ok';"),
              std::optional<std::string>("ok"));
    auto later = [&] { return run_script(page, "return window.__later.join(' ');").value_or("(no answer)"); };
    xdotool("alt+q");
    ASSERT_TRUE(pump_until(recording, 10s));
    speak_then_stop();
    ASSERT_TRUE(pump_until([&] { return !recording(); }, 10s));
    // Held in transcription.
    EXPECT_TRUE(pump_until([&] { return (last = label_and_title()) == " WORKING ...| WORKING ..."; }, 10s)) << last;
    xdotool("alt+q");
    ASSERT_TRUE(pump_until(recording, 10s)) << "the press while transcribing did not start a recording";
    write_file(release, "");
    // The two starts, the first one's outcome, then the running one announced again.
    const std::string announced = "recording-started recording-started transcription-success recording-started";
    EXPECT_TRUE(pump_until([&] { return later() == announced; }, 30s)) << later();
    EXPECT_TRUE(pump_until([&] { return read_file(typed) == kTranscript + kTranscript; }, 30s)) << read_file(typed);
    gdk_display_sync(gdk_display_get_default());
    EXPECT_TRUE(x.is_mapped(*indicator)) << "the running recording's indicator was hidden";
    EXPECT_EQ(label_and_title(), " REC| REC");

    speak_then_stop();
    EXPECT_TRUE(pump_until([&] { return read_file(typed) == kTranscript + kTranscript + kTranscript; }, 30s))
        << read_file(typed) << "; events: " << seen();
    EXPECT_TRUE(pump_until([&] { return !x.is_mapped(*indicator); }, 10s)) << "the indicator is hidden at the end";
    EXPECT_TRUE(pump_until([&] { return (last = label_and_title()) == at_rest; }, 10s)) << "tray: \"" << last << "\"";
    EXPECT_EQ(server.requests("/functions/v1/polish-text").size(), 3u);
  });
  shell::run_app(app);
}

}  // namespace
}  // namespace quillo::test
