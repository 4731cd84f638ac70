// Writes failing as on a full disk: a file-size limit with SIGXFSZ ignored, so that every
// write past it fails with EFBIG. The saves of settings, history and the model run in a
// child with the limit; a whole dictation runs here with the limit raised and lowered
// around it. Each must say what failed, keep the old file and go on where it can.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "audio/post_recording.h"
#include "audio/transcription.h"
#include "backend_stand_in.h"
#include "config/app_context.h"
#include "history/history_codec.h"
#include "platform/fake/fake_process_runner.h"
#include "platform/fake/fake_typer.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/header_only_model.h"
#include "support/temp_dir.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kModelObject[] = "/storage/v1/object/public/models/ggml-large-v3-turbo-q5_0.bin";

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

history::HistoryList old_history(std::size_t count, std::size_t text_size) {
  history::HistoryList items;
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back({"00000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i),
                     std::string(text_size, 'x'), 1700000000000 + i, 1000, 1});
  }
  return items;
}

std::string history_file_text(const history::HistoryList& items) {
  return Json{{"history", history::encode_history_list(items)}}.dump();
}

TEST(FaultFullDisk, SavesInAChildKeepTheOldFileAndSayWhy) {
  TempDir storage;
  fs::create_directories(storage.path() / "models");
  write_file(storage.path() / "models" / "ggml-large-v3-turbo-q5_0.bin",
             header_only_model() + std::string(3 * 1024 * 1024, 'm'));
  BackendStandIn server(storage.path());

  struct Case {
    const char* kind;
    const char* file;         // relative to the data directory
    std::string old_content;  // empty: none
    std::string output;       // of the fixture
    std::string stderr_line;  // expected in its output
  };
  const std::string old_settings = R"({"shortcut": "Alt+Q", "vocab": "alt"})";
  const Case cases[] = {
      // The settings command still succeeds (the value lives on in memory) but says so.
      {"settings", "settings.json", old_settings, "ok\n", "Failed to save settings: cannot write "},
      {"history", "history.json", history_file_text(old_history(1, 10)), "ok\n",
       "Failed to save history (kept in memory until the next save): cannot write "},
      {"model", "models/ggml-large-v3-turbo-q5_0.bin", "", "error: File too large\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir home;
    fs::path data = home.path() / config::kIdentifier;
    fs::path file = data / c.file;
    fs::create_directories(file.parent_path());
    if (!c.old_content.empty()) write_file(file, c.old_content);
    auto before = entries(file.parent_path());

    fs::path log = home.path() / "saver.log";
    ChildProcess saver({QUILLO_FIXTURE_DIR "/fault-saver", c.kind, "once", "4096"},
                       environment_with({{"XDG_DATA_HOME", home.path().string()},
                                         {"FAULT_SAVER_MODEL_URL", server.base() + kModelObject}}),
                       log);
    auto status = saver.wait_for_exit(60s);
    std::string output = saver.output();
    EXPECT_EQ(status, std::optional<int>(c.output == "ok\n" ? 0 : 1)) << output;
    EXPECT_THAT(output, HasSubstr(c.output));
    if (!std::string(c.stderr_line).empty()) {
      EXPECT_THAT(output, HasSubstr(c.stderr_line + file.string() + ": File too large\n"));
    }
    // The old file is whole, and nothing was left beside it: no temporary, no partial model.
    if (c.old_content.empty()) {
      EXPECT_FALSE(fs::exists(file));
    } else {
      EXPECT_EQ(read_file(file), c.old_content);
    }
    EXPECT_EQ(entries(file.parent_path()), before);
  }
}

// The file-size limit of this process, for the length of a scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  struct rlimit old_ {};
  sighandler_t old_handler_;
  bool ok_ = false;
};

// A whole dictation on the fake backend with a fake whisper-cli and typer; the WAV, the
// transcript file and the history are real files.
class FullDiskDictation : public ::testing::Test {
 protected:
  FullDiskDictation()
      : runtime_env_("XDG_RUNTIME_DIR", runtime_dir_.path().string()),
        runner_(std::make_shared<platform::FakeProcessRunner>([](const platform::ProcessSpec& spec) {
          write_file(spec.args.at(3) + ".txt", "Hallo Welt");
          platform::ProcessOutput o;
          o.exit_code = 0;
          return Result(o);
        })),
        typer_(std::make_shared<platform::FakeTyperLog>()),
        fake_({}, platform::Services{nullptr, platform::fake_typer_factory(typer_), runner_, nullptr}) {
    ::chmod(runtime_dir_.path().c_str(), 0700);
    write_file(audio::model_path(fake_.data_dir()), "model");
  }

  // Runs the post-recording task under the limit; returns its stderr.
  std::string dictate(rlim_t limit, std::size_t samples) {
    first_call_ = fake_.backend().calls().size();
    shell::App app = fake_.app();
    testing::internal::CaptureStderr();
    {
      FileSizeLimit full(limit);
      EXPECT_TRUE(full.ok());
      app.runtime().spawn_serial(
          [app, samples]() mutable { audio::process_recording(app, std::vector<float>(samples, 0.25f), false, 0); });
      app.runtime().wait_idle();
    }
    fake_.backend().drain();
    return testing::internal::GetCapturedStderr();
  }

  std::vector<std::string> calls() {
    auto all = fake_.backend().calls();
    return {all.begin() + static_cast<long>(first_call_), all.end()};
  }

  TempDir runtime_dir_;
  ScopedEnv runtime_env_;
  std::shared_ptr<platform::FakeProcessRunner> runner_;
  std::shared_ptr<platform::FakeTyperLog> typer_;
  FakeApp fake_;
  std::size_t first_call_ = 0;
};

TEST_F(FullDiskDictation, AWavThatDoesNotFitEndsTheDictationVisibly) {
  std::string err = dictate(8 * 1024, 16000);  // a 32 KB recording
  const std::string message = "Failed to save wav: write failed: File too large";
  EXPECT_EQ(err, message + "\n");
  EXPECT_THAT(calls(),
              ElementsAre("emit transcription-error " + Json(message).dump(), "hide_window recording-indicator",
                          "set_tray_title main \"\"", "set_tray_icon main"));
  EXPECT_TRUE(runner_->runs().empty());
  EXPECT_EQ(typer_->created(), 0);
}

TEST_F(FullDiskDictation, AHistoryThatDoesNotFitStillTypesTheTranscript) {
  // 40 stored items make a file larger than the limit, the recording fits under it.
  fs::path history_file = fake_.data_dir() / "history.json";
  const std::string old_file = history_file_text(old_history(40, 2000));
  ASSERT_GT(old_file.size(), 64u * 1024);
  write_file(history_file, old_file);

  std::string err = dictate(64 * 1024, 16000);
  EXPECT_THAT(err, HasSubstr("Failed to save history (kept in memory until the next save): cannot write " +
                             history_file.string() + ": File too large\n"));
  EXPECT_THAT(calls(),
              ElementsAre("emit transcription-started null", "emit transcription-success \"Hallo Welt\"",
                          "hide_window recording-indicator", "set_tray_title main \"\"", "set_tray_icon main"));
  EXPECT_THAT(typer_->typed(), ElementsAre("Hallo Welt"));
  EXPECT_EQ(read_file(history_file), old_file);
  EXPECT_THAT(entries(fake_.data_dir()), ElementsAre("history.json", "models"));
}

}  // namespace
}  // namespace quillo::test
