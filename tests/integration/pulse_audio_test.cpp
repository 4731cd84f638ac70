// Recording against a real PulseAudio daemon with no hardware: virtual microphones are
// pipe sources that the test feeds with a sine; the speakers are a null sink.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <thread>

#include "audio/post_recording.h"
#include "audio/recording_control.h"
#include "platform/dirs.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "support/fake_app.h"
#include "support/wait.h"

extern char** environ;

namespace quillo {
namespace {

using namespace std::chrono_literals;

constexpr int kFeedRate = 48000;

int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `count` samples of a sine of amplitude 0.5 at the feed rate, from sample `first` on.
std::vector<float> sine(long first, long count, double frequency) {
  std::vector<float> block(count);
  for (long i = 0; i < count; ++i) {
    block[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * (first + i) / kFeedRate));
  }
  return block;
}

// A private daemon: its own runtime and home directories, reached only through its socket.
class PulseDaemon {
 public:
  // Up to two microphones: "mic" ("Virtual Mic", the default source) and "mic2" ("Second Mic").
  explicit PulseDaemon(int microphones)
      : microphones_(microphones),
        runtime_("XDG_RUNTIME_DIR", dir_.path().string()),
        home_("HOME", dir_.path().string()),
        server_("PULSE_SERVER", "unix:" + (dir_.path() / "native").string()),
        client_config_("PULSE_CLIENTCONFIG", (dir_.path() / "client.conf").string()) {
    test::write_file(dir_.path() / "client.conf", "autospawn = no\n");
    std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--disallow-exit", "--log-target=stderr", "--log-level=error",
                                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" +
                                               (dir_.path() / "native").string(),
                                     "-L", "module-null-sink sink_name=speakers"};
    const std::pair<const char*, const char*> all[] = {{"mic", "Virtual Mic"}, {"mic2", "Second Mic"}};
    for (int i = 0; i < microphones && i < 2; ++i) {
      auto [name, description] = all[i];
      argv.push_back("-L");
      argv.push_back(std::string("module-pipe-source source_name=") + name + " file=" + fifo(name) +
                     " format=float32le rate=48000 channels=1 source_properties='device.description=\"" +
                     description + "\"'");
    }
    argv_ = std::move(argv);
    start();
  }

  // Spawns the daemon and waits until it answers.
  void start() {
    // A killed daemon leaves its pipes behind, and the pipe source will not reuse them.
    for (const char* name : {"mic", "mic2"}) std::filesystem::remove(fifo(name));
    std::vector<char*> args;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
    for (int i = 0; i < 100 && pid_ != 0; ++i) {
      if (run({"pactl", "info"}) == 0) break;
      std::this_thread::sleep_for(50ms);
    }
    if (microphones_ > 0) run({"pactl", "set-default-source", "mic"});
  }

  // The sound server dies at once, as in a crash.
  void crash() {
    if (pid_ == 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  ~PulseDaemon() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  bool running() const { return pid_ != 0 && run({"pactl", "info"}) == 0; }

  // Unloads the module that provides `source`, as when a microphone is unplugged.
  bool unplug(const std::string& source) const {
    FILE* list = popen("pactl list short modules", "r");
    if (!list) return false;
    char line[1024];
    std::optional<std::string> index;
    while (std::fgets(line, sizeof line, list)) {
      std::string text = line;
      if (text.find("module-pipe-source") != std::string::npos &&
          text.find("source_name=" + source + " ") != std::string::npos) {
        index = text.substr(0, text.find('\t'));
      }
    }
    pclose(list);
    return index && run({"pactl", "unload-module", *index}) == 0;
  }
  std::string fifo(const std::string& source) const { return (dir_.path() / source).string(); }

  // A pipe source reads only while something records from it. What it does not read either
  // waits in the pipe (the writer blocks once the pipe is full) or is lost, as the sound at a
  // real microphone is when nothing records from it.
  enum class Unread { kWaits, kIsLost };

  // Writes `seconds` of a sine to the source's pipe at the real-time pace.
  void feed(const std::string& source, double seconds, double frequency = 440.0, Unread unread = Unread::kWaits) const {
    int fd = open(fifo(source).c_str(), O_WRONLY | (unread == Unread::kIsLost ? O_NONBLOCK : 0));
    ASSERT_GE(fd, 0);
    const int chunk = kFeedRate / 100;  // less than PIPE_BUF: written whole or not at all
    auto next = std::chrono::steady_clock::now();
    for (long n = 0; n < static_cast<long>(seconds * kFeedRate); n += chunk) {
      auto block = sine(n, chunk, frequency);
      const auto written = write(fd, block.data(), block.size() * sizeof(float));
      if (!(written < 0 && errno == EAGAIN && unread == Unread::kIsLost)) {
        ASSERT_EQ(written, static_cast<ssize_t>(chunk * sizeof(float)));
      }
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
    close(fd);
    if (unread == Unread::kIsLost) {
      // What the source left in the pipe is gone too: a later recording must not begin with it.
      int drain = open(fifo(source).c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(drain, 0);
      char bytes[4096];
      while (read(drain, bytes, sizeof bytes) > 0) {
      }
      close(drain);
    }
  }

  // Plays `seconds` of a sine on the speakers; returns once it has been played.
  void play(double seconds, double frequency) const {
    auto samples = sine(0, static_cast<long>(seconds * kFeedRate), frequency);
    auto raw = dir_.path() / "played.raw";
    test::write_file(raw, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
    ASSERT_EQ(run({"pacat", "--playback", "--device=speakers", "--format=float32le",
                   "--rate=" + std::to_string(kFeedRate), "--channels=1", raw.string()}),
              0);
  }

 private:
  int microphones_;
  test::TempDir dir_;
  test::ScopedEnv runtime_, home_, server_, client_config_;
  std::vector<std::string> argv_;
  pid_t pid_ = 0;
};

// The squared DFT magnitude of `x` at `frequency`.
double power_at(const std::vector<float>& x, double rate, double frequency) {
  double re = 0, im = 0, w = 2 * std::numbers::pi * frequency / rate;
  for (std::size_t n = 0; n < x.size(); ++n) {
    re += x[n] * std::cos(w * n);
    im -= x[n] * std::sin(w * n);
  }
  return re * re + im * im;
}

// The frequency between 300 and 600 Hz whose DFT magnitude is largest, in steps of 1 Hz.
double dominant_frequency(const std::vector<float>& x, double rate) {
  double best = 0, best_power = -1;
  for (double f = 300; f <= 600; f += 1) {
    if (double power = power_at(x, rate, f); power > best_power) best_power = power, best = f;
  }
  return best;
}

class PulseRecording : public ::testing::Test {
 protected:
  // Each daemon sets and restores the environment, so the old one goes first.
  void launch(int microphones, std::string settings = "{}") {
    close();
    daemon_ = std::make_unique<PulseDaemon>(microphones);
    ASSERT_TRUE(daemon_->running()) << "pulseaudio did not start";
    platform::Services services;
    services.audio_host = platform::make_pulse_audio_host();
    fake_ = std::make_unique<test::FakeApp>(
        [&](shell::FakeBackend&, const std::filesystem::path& dir) { test::write_file(dir / "settings.json", settings); },
        std::move(services));
    state()->auth_token->value = "token";
  }
  ~PulseRecording() override { close(); }
  void close() {
    if (fake_) {
      state()->is_recording.store(false);
      fake_->app().runtime().wait_idle();
    }
    fake_.reset();
    daemon_.reset();
  }
  session::AppState& state() { return fake_->app().state<session::AppState>(); }
  // What a press that starts a recording writes on standard error.
  std::string start() {
    ::testing::internal::CaptureStderr();
    audio::toggle_recording(fake_->app(), false);
    return ::testing::internal::GetCapturedStderr();
  }
  // A press that stops the recording starts the post-recording task, which writes from a
  // worker: its output is captured only once that task has ended. With no speech model in
  // place the task's only line is the transcription failure.
  void stop() {
    ::testing::internal::CaptureStderr();
    audio::toggle_recording(fake_->app(), false);
    fake_->app().runtime().wait_idle();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::MatchesRegex("Transcription failed: Model not found at [^\n]+\n"));
  }
  // Half a second of sine into `source` while a recording runs, with time for the stream
  // to connect before and to deliver after.
  void feed_half_second(const std::string& source) {
    std::this_thread::sleep_for(100ms);
    daemon_->feed(source, 0.5);
    std::this_thread::sleep_for(100ms);
  }
  void expect_second_dictation_records(const std::string& source);
  // The samples of the WAV file that the last stop handed to transcription.
  std::vector<float> transcribed_samples() {
    auto dir = platform::private_temp_dir();
    if (!dir) return {};
    const std::string bytes = test::read_file(*dir / audio::kWavFileName);
    std::vector<float> samples;
    for (std::size_t at = 44; at + 2 <= bytes.size(); at += 2) {
      std::int16_t value;
      std::memcpy(&value, bytes.data() + at, 2);
      samples.push_back(value / 32767.0f);
    }
    return samples;
  }
  std::vector<Json> events(const std::string& name) {
    fake_->backend().drain();
    std::vector<Json> out;
    for (auto& [event, payload] : fake_->backend().events()) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }

  std::unique_ptr<PulseDaemon> daemon_;
  std::unique_ptr<test::FakeApp> fake_;
};

TEST_F(PulseRecording, DefaultMicrophoneRecordsTheFedSine) {
  launch(2);
  ASSERT_EQ(start(), "");
  std::this_thread::sleep_for(100ms);
  daemon_->feed("mic", 1.0);
  std::this_thread::sleep_for(150ms);
  stop();

  auto levels = events("audio-level");
  ASSERT_FALSE(levels.empty());
  EXPECT_GT(std::max_element(levels.begin(), levels.end())->get<std::uint32_t>(), 0u);

  auto finished = events("recording-finished");
  ASSERT_EQ(finished.size(), 1u);
  auto count = finished[0].get<std::int64_t>();
  EXPECT_NEAR(count, 16000, 800) << "one second at 16 kHz, within one 50 ms block";

  EXPECT_EQ(state()->sample_rate->value, 16000u);
  const auto& samples = state()->audio_buffer->value;
  std::vector<float> voiced;
  for (float s : samples) {
    if (std::abs(s) > 1e-4f || !voiced.empty()) voiced.push_back(s);
  }
  ASSERT_GT(voiced.size(), 8000u);
  voiced.resize(8000);
  EXPECT_NEAR(dominant_frequency(voiced, 16000), 440.0, 440.0 * 0.02);
}

TEST_F(PulseRecording, NamedDeviceIsUsedAndAnUnknownNameFallsBackToTheDefault) {
  struct Case {
    std::string settings;
    std::string fed;
  };
  for (const Case& c : {Case{R"({"input_device":"Second Mic"})", "mic2"}, Case{R"({"input_device":"Nowhere"})", "mic"}}) {
    launch(2, c.settings);
    ASSERT_TRUE(fake_);
    ASSERT_EQ(start(), "") << c.settings;
    feed_half_second(c.fed);
    stop();
    const auto& samples = state()->audio_buffer->value;
    double energy = 0;
    for (float s : samples) energy += s * s;
    // The fed sine has an RMS of about 0.35; a source nobody feeds gives nothing or silence.
    EXPECT_GT(samples.size(), 4000u) << c.settings;
    EXPECT_GT(std::sqrt(energy / std::max<std::size_t>(samples.size(), 1)), 0.1) << c.settings;
  }
}

TEST_F(PulseRecording, DeviceListSkipsMonitors) {
  launch(2);
  auto host = platform::make_pulse_audio_host();
  auto devices = host->input_devices();
  ASSERT_TRUE(devices) << devices.error();
  std::vector<std::string> names;
  for (auto& d : *devices) names.push_back(*d->name());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Virtual Mic", "Second Mic"));
  ASSERT_NE(host->default_input_device(), nullptr);
  EXPECT_EQ(*host->default_input_device()->name(), "Virtual Mic");
}

// Standard error in a file that can be read while it is being written.
class StderrToFile {
 public:
  StderrToFile() : path_(dir_.path() / "stderr") {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  std::string text() const { return test::read_file(path_); }
  // True once `part` has been written; false after ten seconds.
  bool wait_for(const std::string& part) const {
    return test::wait_until([&] { return text().find(part) != std::string::npos; }, 10s);
  }

 private:
  test::TempDir dir_;
  std::filesystem::path path_;
  int saved_ = -1;
};

// One recording: the fed half second must arrive (give or take a 50 ms block).
void expect_half_second(const std::vector<Json>& finished, std::size_t index) {
  ASSERT_GT(finished.size(), index);
  EXPECT_NEAR(finished[index].get<std::int64_t>(), 8000, 1600);
}

// After a first recording: a press, half a second into `source`, a press; the second
// recording holds the half second.
void PulseRecording::expect_second_dictation_records(const std::string& source) {
  ASSERT_EQ(start(), "");
  EXPECT_TRUE(state()->is_recording.load());
  feed_half_second(source);
  stop();
  auto finished = events("recording-finished");
  ASSERT_EQ(finished.size(), 2u);
  expect_half_second(finished, 1);
}

// A microphone unplugged mid-recording ends its stream: nothing that the machine hears
// elsewhere (another microphone, or the speakers' monitor when no other is left) reaches the
// recording, and the stop transcribes the half second from before.
TEST_F(PulseRecording, AMicrophoneUnpluggedMidRecordingEndsItsStreamAndTheStopKeepsWhatCameBefore) {
  constexpr double kElsewhere = 550.0;  // the fed microphone plays 440 Hz
  struct Case {
    const char* name;
    int microphones;
    std::function<void(const PulseDaemon&)> sound_elsewhere;
  };
  const Case cases[] = {
      {"a second microphone", 2,
       [&](const PulseDaemon& d) { d.feed("mic2", 0.5, kElsewhere, PulseDaemon::Unread::kIsLost); }},
      {"only the speakers", 1, [&](const PulseDaemon& d) { d.play(0.5, kElsewhere); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launch(c.microphones);
    ASSERT_EQ(start(), "");
    feed_half_second("mic");
    {
      StderrToFile err;
      ASSERT_TRUE(daemon_->unplug("mic"));
      EXPECT_TRUE(err.wait_for("an error occurred on stream: ")) << "stderr: " << err.text();
      c.sound_elsewhere(*daemon_);
      EXPECT_THAT(err.text(), ::testing::MatchesRegex("an error occurred on stream: [^\n]+\n"));
    }
    EXPECT_TRUE(state()->is_recording.load()) << "the recording lasts until the user stops it";
    stop();
    auto finished = events("recording-finished");
    ASSERT_EQ(finished.size(), 1u);
    expect_half_second(finished, 0);
    auto transcribed = transcribed_samples();
    EXPECT_EQ(transcribed.size(), finished[0].get<std::size_t>());
    EXPECT_NEAR(dominant_frequency(transcribed, 16000), 440.0, 440.0 * 0.02);
    EXPECT_LT(power_at(transcribed, 16000, kElsewhere), 0.01 * power_at(transcribed, 16000, 440.0))
        << "the recording went on from another source";

    if (c.microphones == 2) {
      ASSERT_EQ(run({"pactl", "set-default-source", "mic2"}), 0);
      expect_second_dictation_records("mic2");
    } else {
      EXPECT_EQ(start(), "Failed to start recording: No input device available\n") << "a monitor is no microphone";
    }
  }
}

TEST_F(PulseRecording, TheSoundServerDyingMidRecordingIsReportedAndTheNextDictationWorks) {
  launch(2);
  ASSERT_EQ(start(), "");
  feed_half_second("mic");
  {
    StderrToFile err;
    daemon_->crash();
    EXPECT_TRUE(err.wait_for("an error occurred on stream: ")) << "stderr: " << err.text();
    EXPECT_THAT(err.text(), ::testing::MatchesRegex("an error occurred on stream: [^\n]+\n"));
  }
  // The recording lasts until the user stops it, with what came before.
  EXPECT_TRUE(state()->is_recording.load());
  stop();
  EXPECT_FALSE(state()->is_recording.load());
  auto finished = events("recording-finished");
  ASSERT_EQ(finished.size(), 1u);
  expect_half_second(finished, 0);

  // Once the server is back, the next press records again.
  daemon_->start();
  ASSERT_TRUE(daemon_->running());
  expect_second_dictation_records("mic");
}

TEST_F(PulseRecording, NoSourceMeansNoInputDevice) {
  launch(0);
  EXPECT_EQ(start(), "Failed to start recording: No input device available\n");
  EXPECT_FALSE(state()->is_recording.load());
}

}  // namespace
}  // namespace quillo
