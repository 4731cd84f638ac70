#include "audio/post_recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/transcription.h"
#include "base/stored_text.h"
#include "history/history.h"
#include "platform/dirs.h"
#include "platform/fake/fake_process_runner.h"
#include "platform/fake/fake_typer.h"
#include "support/fake_app.h"

namespace quillo::audio {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

platform::ProcessOutput exited(int code, std::string out = "", std::string err = "") {
  platform::ProcessOutput o;
  o.exit_code = code;
  o.stdout_bytes = std::move(out);
  o.stderr_bytes = std::move(err);
  return o;
}

// One dictation on the fake backend: whisper-cli and the typer are fakes, the WAV file
// and the transcript file are real files in a private runtime directory.
class Dictation : public ::testing::Test {
 protected:
  Dictation()
      : runtime_env_("XDG_RUNTIME_DIR", runtime_dir_.path().string()),
        runner_(std::make_shared<platform::FakeProcessRunner>(
            [this](const platform::ProcessSpec& spec) { return answer(spec); })),
        typer_log_(std::make_shared<platform::FakeTyperLog>()),
        fake_({}, platform::Services{nullptr, platform::fake_typer_factory(typer_log_), runner_, nullptr}) {
    ::chmod(runtime_dir_.path().c_str(), 0700);
    start_calls_ = fake_.backend().calls().size();
  }

  void install_model() { test::write_file(model_path(fake_.data_dir()), "model"); }
  // In this process's private folder, which the first call makes in the runtime directory.
  static fs::path wav_path() { return *platform::private_temp_dir() / kWavFileName; }

  // Runs the task as recording control starts it (no recording ever started here, so the
  // generation is 0) and returns what it wrote to stderr.
  std::string dictate(std::vector<float> samples, bool translation = false) {
    shell::App app = fake_.app();
    testing::internal::CaptureStderr();
    app.runtime().spawn_serial(
        [app, samples = std::move(samples), translation]() mutable { process_recording(app, std::move(samples), translation, 0); });
    app.runtime().wait_idle();
    fake_.backend().drain();
    return testing::internal::GetCapturedStderr();
  }

  std::vector<std::string> calls_since_start() {
    auto calls = fake_.backend().calls();
    return {calls.begin() + static_cast<long>(start_calls_), calls.end()};
  }

  platform::ProcessOutput whisper_writes(const platform::ProcessSpec& spec, const std::string& text) {
    wav_at_run_ = test::read_file(spec.args.at(3));
    test::write_file(spec.args.at(3) + ".txt", text);
    return exited(0, text);
  }

  Result<platform::ProcessOutput> answer(const platform::ProcessSpec& spec) {
    if (whisper_) return whisper_(spec);
    return whisper_writes(spec, transcript_);
  }

  test::TempDir runtime_dir_;
  test::ScopedEnv runtime_env_;
  std::shared_ptr<platform::FakeProcessRunner> runner_;
  std::shared_ptr<platform::FakeTyperLog> typer_log_;
  test::FakeApp fake_;
  std::size_t start_calls_ = 0;
  std::string transcript_ = "Hallo Welt";
  std::string wav_at_run_;
  platform::FakeProcessRunner::Handler whisper_;
};

const char* kResets[] = {"hide_window recording-indicator", "set_tray_title main \"\"", "set_tray_icon main"};

// Nobody is signed in here: polishing is refused and the raw transcript goes on.
constexpr char kSignedOutPolish[] = "Cloud polish failed: Auth required\n";

std::vector<std::string> with_resets(std::vector<std::string> calls) {
  calls.insert(calls.end(), std::begin(kResets), std::end(kResets));
  return calls;
}

TEST_F(Dictation, WritesTheWavRunsWhisperTypesAndResetsInOrder) {
  install_model();
  transcript_ = "  Hallo Welt\n";
  std::string err = dictate(std::vector<float>(16000, 0.5f));

  EXPECT_THAT(calls_since_start(), ElementsAreArray(with_resets({"emit transcription-started null",
                                                                 "emit transcription-success \"Hallo Welt\""})));
  EXPECT_EQ(err, kSignedOutPolish);
  EXPECT_EQ(typer_log_->created(), 1);
  EXPECT_THAT(typer_log_->typed(), ElementsAre("Hallo Welt"));

  // The file was complete when whisper-cli ran, and stays afterwards; the transcript goes.
  EXPECT_EQ(wav_at_run_.size(), 32044u);
  EXPECT_EQ(test::read_file(wav_path()), wav_at_run_);
  EXPECT_FALSE(fs::exists(wav_path().string() + ".txt"));

  auto runs = runner_->runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program.filename(), "whisper-cli");
  EXPECT_EQ(runs[0].timeout, std::chrono::milliseconds(60000 + 5 * 1000));
  std::string model = model_path(fake_.data_dir()).string();
  EXPECT_THAT(runs[0].args,
              ElementsAre("-m", model, "-f", wav_path().string(), "--no-timestamps", "--language", "de", "--prompt",
                          "Hier ist ein Diktat. Bitte schreibe genau was gesagt wird.", "-otxt", "-t",
                          std::to_string(whisper_thread_count()),
                          "--beam-size", "5", "--best-of", "5", "--max-len", "60", "--word-thold", "0.01"));
}

TEST_F(Dictation, AWavPathThatIsNotUtf8ReachesWhisperAsItsOwnBytes) {
  install_model();
  // A runtime directory whose name is Latin-1, as an older system may have made it.
  fs::path latin1 = runtime_dir_.path() / "Aufnahmen-\xe4";
  fs::create_directory(latin1);
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", latin1.string());
  platform::remove_private_temp_dir();
  ASSERT_EQ(wav_path().parent_path().parent_path(), latin1);

  dictate(std::vector<float>(1600, 0.2f));
  auto runs = runner_->runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args.at(3), wav_path().native());
  EXPECT_EQ(wav_at_run_, test::read_file(wav_path()));
  EXPECT_THAT(typer_log_->typed(), ElementsAre("Hallo Welt"));
  EXPECT_FALSE(fs::exists(wav_path().native() + ".txt"));
  platform::remove_private_temp_dir();
}

TEST_F(Dictation, AnEmptyTextIsReportedNotTypedButTheTyperIsStillCreated) {
  install_model();
  transcript_ = " \n\t\u3000";
  dictate(std::vector<float>(8000, 0.1f));
  EXPECT_THAT(calls_since_start(),
              ElementsAreArray(with_resets({"emit transcription-started null", "emit transcription-success \"\""})));
  EXPECT_EQ(typer_log_->created(), 1);
  EXPECT_THAT(typer_log_->typed(), IsEmpty());
}

TEST_F(Dictation, TranscriptionFailuresAreReportedAndNothingIsTyped) {
  struct Case {
    const char* name;
    bool model;
    platform::FakeProcessRunner::Handler whisper;
    std::string message;
  };
  const Case cases[] = {
      {"no model", false, nullptr, ""},
      {"exit 1", true, [](const platform::ProcessSpec&) { return Result(exited(1, "Teiltext", "error: bad\r\nx")); },
       "Whisper failed: error: bad\r\n\nx\n"},
      {"signal", true,
       [](const platform::ProcessSpec&) {
         platform::ProcessOutput o;
         o.term_signal = 9;
         o.stdout_bytes = "Text";
         return Result(o);
       },
       "Whisper failed: "},
      {"time-out", true,
       [](const platform::ProcessSpec&) {
         platform::ProcessOutput o;
         o.term_signal = 9;
         o.timed_out = true;
         return Result(o);
       },
       "Whisper failed: whisper-cli did not finish within 60 s and was stopped\n"},
      {"cannot start", true,
       [](const platform::ProcessSpec&) -> Result<platform::ProcessOutput> {
         return make_error("failed to start /x/whisper-cli: No such file or directory");
       },
       "failed to start /x/whisper-cli: No such file or directory"},
      // Longer than the history can store, as stored: each line feed takes two bytes there.
      {"transcript over the stored limit", true,
       [this](const platform::ProcessSpec& spec) {
         return Result(whisper_writes(spec, "x" + std::string(kMaxStoredTextBytes / 2, '\n') + "x"));
       },
       "The transcript is longer than 256 KiB (262144 bytes) as stored (131074 bytes from whisper-cli)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.model) install_model();
    else fs::remove(model_path(fake_.data_dir()));
    whisper_ = c.whisper;
    std::string message = c.model ? c.message
                                  : "Model not found at " + model_path(fake_.data_dir()).string() +
                                        ". Please restart the app to download it.";
    start_calls_ = fake_.backend().calls().size();
    std::string err = dictate(std::vector<float>(1600, 0.2f));
    EXPECT_EQ(err, "Transcription failed: " + message + "\n");
    EXPECT_THAT(calls_since_start(),
                ElementsAreArray(with_resets({"emit transcription-started null",
                                              "emit transcription-error " + Json(message).dump()})));
  }
  EXPECT_EQ(typer_log_->created(), 0);
  EXPECT_EQ(runner_->runs().size(), 5u);  // not for the missing model
  EXPECT_THAT(*history::load_history(fake_.app()), IsEmpty());
}

TEST_F(Dictation, TypingFailuresFollowTheSuccessEvent) {
  struct Case {
    std::optional<std::string> create_error, type_error;
    std::string message;
  };
  const Case cases[] = {
      {"no X display (DISPLAY is not set)", std::nullopt, "Failed to initialize keyboard input: no X display (DISPLAY is not set)"},
      {std::nullopt, "the X server went away", "Failed to type text: the X server went away"},
  };
  install_model();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    typer_log_->create_error = c.create_error;
    typer_log_->type_error = c.type_error;
    start_calls_ = fake_.backend().calls().size();
    std::string err = dictate(std::vector<float>(1600, 0.2f));
    EXPECT_EQ(err, kSignedOutPolish + ("Failed to type text: " + c.message + "\n"));
    EXPECT_THAT(calls_since_start(), ElementsAreArray(with_resets({"emit transcription-started null",
                                                                   "emit transcription-success \"Hallo Welt\"",
                                                                   "emit injection-error " + Json(c.message).dump()})));
  }
}

TEST_F(Dictation, AWavThatCannotBeWrittenEndsTheDictationVisibly) {
  install_model();
  // Someone planted a link where the recording goes: it is not followed.
  fs::create_directories(wav_path().parent_path());
  ::chmod(wav_path().parent_path().c_str(), 0700);
  auto target = runtime_dir_.path() / "elsewhere";
  test::write_file(target, "untouched");
  fs::create_symlink(target, wav_path());

  std::string err = dictate(std::vector<float>(16000, 0.5f));
  ASSERT_THAT(err, ::testing::StartsWith("Failed to save wav: cannot create " + wav_path().string()));
  std::string message = err.substr(0, err.size() - 1);
  EXPECT_THAT(calls_since_start(),
              ElementsAreArray(with_resets({"emit transcription-error " + Json(message).dump()})));
  EXPECT_EQ(test::read_file(target), "untouched");
  EXPECT_TRUE(runner_->runs().empty());
  EXPECT_EQ(typer_log_->created(), 0);
}

TEST(CollectedOutput, AddsALineFeedAfterEachLineAndReplacesInvalidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"x", "x\n"},
      {"a\nb\n", "a\n\nb\n\n"},
      {"a\r\nb", "a\r\n\nb\n"},
      {"50%\r75%\r", "50%\r\n75%\r\n"},
      {"\n\n", "\n\n\n\n"},
      {"Gr\xfc\xdf" "e\n", "Gr\xef\xbf\xbd\xef\xbf\xbd" "e\n\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(collected_output(in), out) << in;
}

}  // namespace
}  // namespace quillo::audio
