#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "audio/level_loop.h"
#include "audio/recording_control.h"
#include "audio/transcription.h"
#include "platform/fake/fake_audio_host.h"
#include "platform/fake/fake_process_runner.h"
#include "platform/fake/fake_typer.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "support/fake_app.h"
#include "support/held_whisper.h"
#include "support/wait.h"

namespace quillo::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using platform::ConfigRange;
using platform::FakeAudioHost;
using platform::FakeDeviceSpec;
using platform::SampleFormat;
using platform::StreamConfig;

constexpr char kSignIn[] = "emit transcription-error \"Bitte melde dich an, um quillo zu nutzen.\"";

class RecordingTest : public ::testing::Test {
 protected:
  RecordingTest() : host_(std::make_shared<FakeAudioHost>()) {}

  ~RecordingTest() override { close(); }

  // No level loop may hold the application past it; the old application goes before the
  // next one is made, since each sets and restores the data directory's variable.
  void close() {
    if (!fake_) return;
    state()->is_recording.store(false);
    fake_->app().runtime().wait_idle();
    // What the tasks posted to the main thread on their way out: left in its queue, each
    // would hold the application that holds the queue.
    fake_->backend().drain();
    fake_.reset();
  }

  void launch(std::string settings = "{}", std::optional<std::string> token = "token") {
    close();
    platform::Services services;
    services.audio_host = host_;
    services.process_runner = runner_;
    services.make_typer = make_typer_;
    fake_ = std::make_unique<test::FakeApp>(
        [&](shell::FakeBackend&, const std::filesystem::path& dir) { test::write_file(dir / "settings.json", settings); },
        std::move(services));
    state()->auth_token->value = std::move(token);
    mark();
  }

  session::AppState& state() { return fake_->app().state<session::AppState>(); }
  shell::FakeBackend& backend() { return fake_->backend(); }
  void mark() { mark_ = backend().calls().size(); }
  // Calls since the last mark, without the level reports of the worker loop.
  std::vector<std::string> calls_since_mark() {
    auto all = backend().calls();
    std::vector<std::string> out;
    for (std::size_t i = mark_; i < all.size(); ++i) {
      if (all[i].rfind("emit audio-level", 0) != 0) out.push_back(all[i]);
    }
    mark();
    return out;
  }
  std::vector<std::string> first_calls_since_mark(std::size_t n) {
    auto calls = calls_since_mark();
    if (calls.size() > n) calls.resize(n);
    return calls;
  }
  // Presses with the stderr line it writes.
  // What the press itself writes on standard error: recording control's own lines. A stop
  // starts the post-recording task, whose lines (transcription, polishing, the usage report) a
  // worker may write meanwhile: those are not the press's.
  std::string press(bool translation) {
    ::testing::internal::CaptureStderr();
    toggle_recording(fake_->app(), translation);
    std::istringstream captured(::testing::internal::GetCapturedStderr());
    std::string own;
    for (std::string line; std::getline(captured, line);) {
      for (const char* prefix : {"Failed to start recording: ", "Failed to stop recording: ", "an error occurred on stream: "}) {
        if (line.starts_with(prefix)) own += line + "\n";
      }
    }
    return own;
  }
  // Lets the post-recording task finish and runs what it posted to the main thread.
  void settle() {
    fake_->app().runtime().wait_idle();
    backend().drain();
  }

  std::shared_ptr<FakeAudioHost> host_;
  std::shared_ptr<platform::ProcessRunner> runner_;
  std::function<Result<std::unique_ptr<platform::Typer>>()> make_typer_;
  std::unique_ptr<test::FakeApp> fake_;
  std::size_t mark_ = 0;
};

TEST_F(RecordingTest, PressWithoutSignInIsRefused) {
  const std::optional<std::string> tokens[] = {std::nullopt, "", " \t\r\n", "\u3000\u00a0", "\u2003\u205f\u0085"};
  for (const auto& token : tokens) {
    host_ = std::make_shared<FakeAudioHost>();
    host_->add_device({});
    host_->set_default_device(0);
    launch("{}", token);
    EXPECT_EQ(press(false), "");
    EXPECT_THAT(calls_since_mark(),
                ElementsAre("show_window main", "focus_window main", "set_tray_title main \" LOGIN\"", kSignIn))
        << ::testing::PrintToString(token);
    EXPECT_FALSE(state()->is_recording.load());
    EXPECT_EQ(host_->live_streams(), 0);
  }
}

TEST_F(RecordingTest, StartThenStopSendsEventsInOrder) {
  host_->add_device({});
  host_->set_default_device(0);
  launch(R"({"indicator_position":"bottom-right"})");
  EXPECT_EQ(press(false), "");
  EXPECT_THAT(calls_since_mark(),
              ElementsAre("primary_monitor", "move_window recording-indicator 1780 1004",
                          "emit recording-mode \"standard\"", "emit indicator-status \"recording\"",
                          "show_window recording-indicator", "set_tray_title main \" REC\"",
                          "emit recording-started null"));
  EXPECT_TRUE(state()->is_recording.load());
  EXPECT_EQ(host_->last_config()->sample_rate, 16000u);

  ASSERT_TRUE(host_->deliver(std::vector<float>(800, 0.125f)));
  EXPECT_EQ(state()->audio_level->load(), 6250u);
  EXPECT_EQ(press(true), "");  // the translation shortcut stops a dictation as a dictation
  // The post-recording task may already be under way: its calls come after these.
  EXPECT_THAT(first_calls_since_mark(3), ElementsAre("emit indicator-status \"optimizing\"",
                                                     "set_tray_title main \" WORKING ...\"",
                                                     "emit recording-finished 800"));
  EXPECT_FALSE(state()->is_recording.load());
  EXPECT_EQ(host_->live_streams(), 0);
  EXPECT_FALSE(host_->deliver({0.5f})) << "capture must stop at the stop";

  settle();
  auto after = calls_since_mark();
  ASSERT_GE(after.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(after.end() - 3, after.end()),
              ElementsAre("hide_window recording-indicator", "set_tray_title main \"\"", "set_tray_icon main"));
}

TEST_F(RecordingTest, TranslationStartIsStoppedAsTranslation) {
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  (void)press(true);
  auto start = calls_since_mark();
  EXPECT_THAT(start, ::testing::Contains("emit recording-mode \"translation\""));
  host_->deliver(std::vector<float>(160, 0.5f));
  (void)press(false);
  EXPECT_THAT(first_calls_since_mark(3), ElementsAre("emit indicator-status \"translating\"",
                                              "set_tray_title main \" WORKING ...\"", "emit recording-finished 160"));
}

TEST_F(RecordingTest, StopOfSilenceFailsAndResets) {
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  (void)press(false);
  mark();
  host_->deliver(std::vector<float>(1600, 0.0f));
  EXPECT_EQ(press(false), "Failed to stop recording: Silence detected\n");
  EXPECT_THAT(calls_since_mark(),
              ElementsAre("hide_window recording-indicator", "set_tray_title main \"\"", "set_tray_icon main",
                          "emit recording-finished 0"));
  EXPECT_FALSE(state()->is_recording.load());
  settle();
  EXPECT_THAT(calls_since_mark(), IsEmpty()) << "no post-recording task after silence";
}

TEST_F(RecordingTest, EmptyRecordingIsNotSilent) {
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  (void)press(false);
  mark();
  EXPECT_EQ(press(false), "");
  EXPECT_THAT(first_calls_since_mark(3), ElementsAre("emit indicator-status \"optimizing\"",
                                                     "set_tray_title main \" WORKING ...\"",
                                                     "emit recording-finished 0"));
}

TEST_F(RecordingTest, DeviceWithoutSixteenKilohertzIsResampledAtTheStop) {
  FakeDeviceSpec fixed;
  fixed.ranges = std::vector<ConfigRange>{{48000, 48000, 2, SampleFormat::kF32}};
  fixed.default_config = StreamConfig{48000, 2, SampleFormat::kF32};
  host_->add_device(fixed);
  host_->set_default_device(0);
  launch();
  (void)press(false);
  EXPECT_EQ(state()->sample_rate->value, 48000u);
  EXPECT_EQ(host_->last_config()->channels, 2);
  std::vector<float> stereo;
  for (int i = 0; i < 4800; ++i) stereo.insert(stereo.end(), {0.25f, 0.75f});
  host_->deliver(stereo);
  mark();
  (void)press(false);
  EXPECT_THAT(calls_since_mark(), ::testing::Contains("emit recording-finished 1600"));
}

TEST_F(RecordingTest, NamedDeviceIsPickedByExactNameElseTheDefault) {
  FakeDeviceSpec unreadable;
  unreadable.name = Error{"gone"};
  FakeDeviceSpec usb;
  usb.name = std::string("USB Mic");
  host_->add_device({});         // 0: the default
  host_->add_device(unreadable);  // 1
  host_->add_device(usb);         // 2
  host_->set_default_device(0);
  struct Case {
    std::string setting;
    std::size_t device;
  };
  for (const Case& c : {Case{R"({"input_device":"USB Mic"})", 2}, Case{R"({"input_device":"usb mic"})", 0},
                        Case{R"({"input_device":"default"})", 0}, Case{R"({"input_device":7})", 0}}) {
    launch(c.setting);
    EXPECT_EQ(press(false), "");
    EXPECT_EQ(host_->last_device(), c.device) << c.setting;
    host_->deliver({0.5f});
    (void)press(false);
    settle();
  }
}

TEST_F(RecordingTest, FailedStartWritesOneLineAndTouchesNothing) {
  struct Case {
    std::string name;
    std::function<void(FakeAudioHost&)> setup;
    std::string settings;
    std::string line;
  };
  auto with = [](std::function<void(FakeDeviceSpec&)> edit) {
    return [edit](FakeAudioHost& host) {
      FakeDeviceSpec spec;
      edit(spec);
      host.add_device(spec);
      host.set_default_device(0);
    };
  };
  const Case cases[] = {
      {"no default", [](FakeAudioHost& host) { host.add_device({}); }, "{}", "No input device available"},
      {"list fails",
       [](FakeAudioHost& host) {
         host.add_device({});
         host.set_default_device(0);
         host.fail_device_list("cannot list");
       },
       R"({"input_device":"USB"})", "cannot list"},
      {"ranges fail", with([](auto& s) { s.ranges = Error{"no ranges"}; }), "{}", "no ranges"},
      {"no config", with([](auto& s) {
         s.ranges = std::vector<ConfigRange>{{44100, 48000, 1, SampleFormat::kF32}};
         s.default_config = Error{"busy"};
       }),
       "{}", "No supported config found"},
      {"not f32", with([](auto& s) { s.ranges = std::vector<ConfigRange>{{8000, 48000, 1, SampleFormat::kI16}}; }),
       "{}", "Unsupported sample format (only F32 supported for MVP)"},
      {"build fails", with([](auto& s) { s.build_error = "cannot build"; }), "{}", "cannot build"},
      {"start fails", with([](auto& s) { s.start_error = "cannot start"; }), "{}", "cannot start"},
  };
  for (const auto& c : cases) {
    host_ = std::make_shared<FakeAudioHost>();
    c.setup(*host_);
    launch(c.settings);
    state()->audio_buffer->value = {0.1f, 0.2f};
    EXPECT_EQ(press(true), "Failed to start recording: " + c.line + "\n") << c.name;
    EXPECT_THAT(calls_since_mark(), IsEmpty()) << c.name;
    EXPECT_FALSE(state()->is_recording.load()) << c.name;
    EXPECT_EQ(state()->stream->value, nullptr) << c.name;
    EXPECT_EQ(host_->live_streams(), 0) << c.name;
    EXPECT_THAT(state()->audio_buffer->value, ElementsAre(0.1f, 0.2f)) << c.name;
  }
}

TEST_F(RecordingTest, PressWhileSignedOutLeavesTheRecordingRunning) {
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  (void)press(false);
  state()->auth_token->value = "  ";
  mark();
  (void)press(false);
  EXPECT_THAT(calls_since_mark(), ::testing::Contains(kSignIn));
  EXPECT_TRUE(state()->is_recording.load());
  state()->auth_token->value = "token";
  host_->deliver({0.5f, 0.5f});
  (void)press(false);
  EXPECT_THAT(calls_since_mark(), ::testing::Contains("emit recording-finished 2"));
}

TEST_F(RecordingTest, NoIndicatorWindowSkipsItsEventsOnly) {
  // Failing the lookup is not possible on the fake; a missing monitor keeps the window
  // where it is and the events still go out.
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  backend().set_monitor(std::nullopt);
  (void)press(false);
  EXPECT_THAT(calls_since_mark(),
              ElementsAre("primary_monitor", "emit recording-mode \"standard\"", "emit indicator-status \"recording\"",
                          "show_window recording-indicator", "set_tray_title main \" REC\"",
                          "emit recording-started null"));
}

TEST_F(RecordingTest, LevelLoopReportsWhileRecordingAndStopsAfter) {
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  state()->audio_level->store(1234);
  auto levels = [&] {
    backend().drain();
    std::vector<std::uint32_t> found;
    for (auto& [event, payload] : backend().events()) {
      if (event == "audio-level") found.push_back(payload.get<std::uint32_t>());
    }
    return found;
  };
  const auto start = std::chrono::steady_clock::now();
  (void)press(false);
  // Two reports show the loop running, however long a busy machine takes to get there.
  ASSERT_TRUE(test::wait_until([&] { return levels().size() >= 2; }, std::chrono::seconds(30)));
  (void)press(false);
  fake_->app().runtime().wait_idle();
  const auto ran = std::chrono::steady_clock::now() - start;
  auto reported = levels();
  // The loop sleeps 50 ms between reports, so a slow machine can only make them fewer.
  EXPECT_LE(reported.size(), static_cast<std::size_t>(ran / std::chrono::milliseconds(50)) + 1);
  EXPECT_EQ(reported.front(), 1234u) << "the first report carries the previous level";
}

TEST_F(RecordingTest, LevelLoopOfAnEarlierRecordingEnds) {
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  (void)press(false);
  const auto first = state()->recording_generation.load();
  // The loop of an earlier recording finds the flag set again by the next start.
  std::thread stale([&] { audio::audio_level_loop(fake_->app(), state(), first - 1); });
  stale.join();
  (void)press(false);
  fake_->app().runtime().wait_idle();
  backend().drain();
  std::size_t before = backend().events().size();
  (void)press(false);
  EXPECT_EQ(state()->recording_generation.load(), first + 1);
  std::thread current([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state()->is_recording.store(false);
  });
  audio::audio_level_loop(fake_->app(), state(), first + 1);
  current.join();
  backend().drain();
  EXPECT_GT(backend().events().size(), before);
}

}  // namespace
}  // namespace quillo::audio

namespace quillo::audio {
namespace {

TEST_F(RecordingTest, HundredsOfQuickPressesKeepTheStateConsistent) {
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  for (int i = 0; i < 400; ++i) {
    (void)press(i % 3 == 0);
    if (i % 2 == 0) {
      host_->deliver(std::vector<float>(160, 0.25f));
      EXPECT_TRUE(state()->is_recording.load()) << i;
      EXPECT_EQ(host_->live_streams(), 1) << i;
    } else {
      EXPECT_FALSE(state()->is_recording.load()) << i;
      EXPECT_EQ(host_->live_streams(), 0) << i;
    }
  }
  settle();
  auto events = backend().events();
  auto count = [&](const std::string& name) {
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == name; });
  };
  EXPECT_EQ(count("recording-started"), 200);
  EXPECT_EQ(count("recording-finished"), 200);
}

TEST_F(RecordingTest, AMicrophoneThatFailsMidRecordingIsReportedAndTheStopStillWorks) {
  host_->add_device({});
  host_->set_default_device(0);
  launch();
  (void)press(false);
  host_->deliver(std::vector<float>(1600, 0.25f));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(host_->report_error("device unplugged"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "an error occurred on stream: device unplugged\n");
  EXPECT_TRUE(state()->is_recording.load());
  mark();
  EXPECT_EQ(press(false), "");
  EXPECT_THAT(first_calls_since_mark(3), ElementsAre("emit indicator-status \"optimizing\"",
                                                     "set_tray_title main \" WORKING ...\"",
                                                     "emit recording-finished 1600"));
  EXPECT_EQ(host_->live_streams(), 0);
}

}  // namespace
}  // namespace quillo::audio

namespace quillo::audio {
namespace {

// A second dictation started or stopped while the first is still being transcribed.
class OverlapTest : public RecordingTest {
 protected:
  OverlapTest() : whisper_(std::make_shared<test::HeldWhisper>()), typed_(std::make_shared<platform::FakeTyperLog>()) {
    runner_ = std::make_shared<platform::FakeProcessRunner>(
        [whisper = whisper_](const platform::ProcessSpec& spec) { return whisper->run(spec); });
    make_typer_ = platform::fake_typer_factory(typed_);
    host_->add_device({});
    host_->set_default_device(0);
    launch();
    test::write_file(model_path(fake_->data_dir()), "model");
  }

  // One recording with sound in it, from start to stop.
  void record(bool translation) {
    EXPECT_EQ(press(translation), "");
    host_->deliver(std::vector<float>(1600, 0.25f));
    EXPECT_EQ(press(translation), "");
  }
  void finish_queued_runs() { ASSERT_TRUE(fake_->finish_dictations()); }
  bool indicator_shown() { return backend().window("recording-indicator").visible; }
  std::string tray_title() { return backend().tray("main").title; }
  // The calls since the mark end by hiding the indicator and resetting the tray.
  void expect_display_ended() {
    auto last = calls_since_mark();
    ASSERT_GE(last.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(last.end() - 3, last.end()),
                ElementsAre("hide_window recording-indicator", "set_tray_title main \"\"", "set_tray_icon main"));
    EXPECT_FALSE(indicator_shown());
    EXPECT_EQ(tray_title(), "");
  }

  std::shared_ptr<test::HeldWhisper> whisper_;
  std::shared_ptr<platform::FakeTyperLog> typed_;
};

TEST_F(OverlapTest, AFinishingRunLeavesTheRunningRecordingShownAndAnnouncesItAgain) {
  struct Case {
    const char* name;
    int exit_code;
    std::string outcome_event;
  };
  const Case cases[] = {
      {"success", 0, "emit transcription-success \"Erster Text\""},
      {"failure", 1, "emit transcription-error \"Whisper failed: kaputt\\n\""},
  };
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record(false);
    ASSERT_TRUE(whisper_->wait_entered(++runs));
    // The next one starts right after the stop, while the first is being transcribed.
    EXPECT_EQ(press(true), "");
    ASSERT_TRUE(state()->is_recording.load());
    backend().drain();
    mark();
    whisper_->release(c.exit_code, c.exit_code == 0 ? "Erster Text" : "kaputt");
    finish_queued_runs();
    EXPECT_THAT(calls_since_mark(),
                ElementsAre(c.outcome_event, "emit recording-mode \"translation\"", "emit indicator-status \"recording\"",
                            "emit recording-started null"));
    EXPECT_TRUE(indicator_shown());
    EXPECT_EQ(tray_title(), " REC");
    EXPECT_TRUE(state()->is_recording.load());

    // The second one, once stopped and finished, ends the display as usual.
    host_->deliver(std::vector<float>(1600, 0.25f));
    EXPECT_EQ(press(false), "");
    ASSERT_TRUE(whisper_->wait_entered(++runs));
    whisper_->release(0, "Zweiter Text");
    finish_queued_runs();
    expect_display_ended();
  }
  // Both finished texts were typed, in order.
  EXPECT_THAT(typed_->typed(), ElementsAre("Erster Text", "Zweiter Text", "Zweiter Text"));
}

TEST_F(OverlapTest, ARunLeavesTheDisplayToANewerStoppedRecording) {
  record(false);
  ASSERT_TRUE(whisper_->wait_entered(1));
  record(true);  // queued behind the first run
  backend().drain();
  mark();
  whisper_->release(0, "Erster Text");
  ASSERT_TRUE(whisper_->wait_entered(2));
  backend().drain();
  EXPECT_THAT(calls_since_mark(),
              ElementsAre("emit transcription-success \"Erster Text\"", "emit transcription-started null"));
  EXPECT_TRUE(indicator_shown()) << "the second recording is still being processed";
  EXPECT_EQ(tray_title(), " WORKING ...");

  whisper_->release(0, "Zweiter Text");
  finish_queued_runs();
  EXPECT_THAT(calls_since_mark(),
              ElementsAre("emit transcription-success \"Zweiter Text\"", "hide_window recording-indicator",
                          "set_tray_title main \"\"", "set_tray_icon main"));
  EXPECT_THAT(typed_->typed(), ElementsAre("Erster Text", "Zweiter Text"));
}

TEST_F(OverlapTest, ANewerRecordingsFailedStopLeavesTheDisplayToTheNewestRunStillWorking) {
  struct Case {
    const char* name;
    std::vector<bool> working;  // the modes of the runs still to end, oldest first
    bool silent_mode;           // the mode of the recording that then stops on silence
    std::string shown_mode, shown_status;
  };
  const Case cases[] = {
      {"a dictation works", {false}, true, "standard", "optimizing"},
      {"a translation works", {true}, false, "translation", "translating"},
      {"two runs, the newer queued", {true, false}, true, "standard", "optimizing"},
  };
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool mode : c.working) record(mode);
    ASSERT_TRUE(whisper_->wait_entered(++runs));
    EXPECT_EQ(press(c.silent_mode), "");
    host_->deliver(std::vector<float>(1600, 0.0f));
    backend().drain();
    mark();
    EXPECT_EQ(press(c.silent_mode), "Failed to stop recording: Silence detected\n");
    EXPECT_THAT(calls_since_mark(),
                ElementsAre("emit recording-mode \"" + c.shown_mode + "\"",
                            "emit indicator-status \"" + c.shown_status + "\"", "set_tray_title main \" WORKING ...\"",
                            "emit recording-finished 0"));
    EXPECT_TRUE(indicator_shown());
    EXPECT_EQ(tray_title(), " WORKING ...");

    // An older run's end leaves the display to the newer run; the newest one's end resets it.
    for (std::size_t i = 1; i < c.working.size(); ++i) {
      whisper_->release(0, "Text");
      ASSERT_TRUE(whisper_->wait_entered(++runs));
      backend().drain();
      EXPECT_TRUE(indicator_shown());
      EXPECT_EQ(tray_title(), " WORKING ...");
    }
    mark();
    whisper_->release(0, "Text");
    finish_queued_runs();
    expect_display_ended();
  }
}

}  // namespace
}  // namespace quillo::audio
