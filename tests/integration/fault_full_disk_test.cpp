// Writes failing as on a full disk: a file-size limit with SIGXFSZ ignored, so that every
// write past it fails with EFBIG. The saves of settings, history and the model run in a
// child with the limit; a whole dictation runs here with the limit raised and lowered
// around it. Then the application as build/quillo assembles it, on a private desktop, with
// its data folder on a small tmpfs that is full. Each must say what failed, keep the old
// file and go on where it can.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "app/run.h"
#include "audio/post_recording.h"
#include "audio/transcription.h"
#include "backend_stand_in.h"
#include "config/app_context.h"
#include "history/history_codec.h"
#include "platform/fake/fake_process_runner.h"
#include "platform/fake/fake_typer.h"
#include "platform/services.h"
#include "shell/builder.h"
#include "shell/default_backend.h"
#include "shell/gtk/gtk_backend.h"
#include "support/child_process.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop_session.h"
#include "support/fake_app.h"
#include "support/header_only_model.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// While this process has one thread: the tmpfs below is mounted for it alone.
const std::optional<std::string> kNoPrivateMounts = enter_private_mount_namespace();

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
    bool names_the_file;      // the fixture's error line: "error: cannot write <file>: ..."
  };
  const std::string old_settings = R"({"shortcut": "Alt+Q", "vocab": "alt"})";
  const Case cases[] = {
      // The value lives on in memory, but the save is the caller's failure.
      {"settings", "settings.json", old_settings, true},
      {"history", "history.json", history_file_text(old_history(1, 10)), true},
      {"model", "models/ggml-large-v3-turbo-q5_0.bin", "", false},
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
    EXPECT_EQ(status, std::optional<int>(1)) << output;
    EXPECT_THAT(output, HasSubstr(std::string("error: ") + (c.names_the_file ? "cannot write " + file.string() + ": " : "") +
                                  "File too large\n"));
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
  EXPECT_THAT(err, HasSubstr("Failed to save history: cannot write " + history_file.string() + ": File too large\n"));
  EXPECT_THAT(calls(),
              ElementsAre("emit transcription-started null", "emit transcription-success \"Hallo Welt\"",
                          "hide_window recording-indicator", "set_tray_title main \"\"", "set_tray_icon main"));
  EXPECT_THAT(typer_->typed(), ElementsAre("Hallo Welt"));
  EXPECT_EQ(read_file(history_file), old_file);
  EXPECT_THAT(entries(fake_.data_dir()), ElementsAre("history.json", "models"));
}

// The application as build/quillo assembles it, its data folder on a tmpfs that fills up:
// every writing command the page calls fails with the store's error, the values stay in
// force for this run (a new shortcut is registered) except a history edit, which is refused
// as a whole, the old files are whole, and once there is room again the next save writes
// all that is in force.
TEST(FaultFullDisk, ThePagesWritingCommandsFailOnAFullDataFolderAndAllButAnEditStayForThisRun) {
  ASSERT_FALSE(kNoPrivateMounts) << "no tmpfs can be mounted: " << *kNoPrivateMounts;
  DesktopSession desktop;
  desktop.apply_to_this_process();
  const fs::path data = desktop.dir().path() / "data" / config::kIdentifier;
  SmallTmpfs disk(data, 4 * 1024 * 1024);
  ASSERT_EQ(disk.error(), "");
  const std::string old_settings = R"({"vocab":"alt"})";
  const auto old_items = old_history(1, 10);
  write_file(data / "settings.json", old_settings);
  write_file(data / "history.json", history_file_text(old_items));

  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  run_then_quit([&] {
    WebKitWebView* page = dynamic_cast<shell::GtkBackend&>(app.backend()).webview("main");
    ASSERT_TRUE(wait_loaded(page));
    ASSERT_EQ(run_script(page,
                         "window.__errors = [];"
                         "await window.__quillo.listen('transcription-error', e => window.__errors.push(e.payload));"
                         "return 'ok';"),
              std::optional<std::string>("ok"));
    // The page's own call: "ok <answer as JSON>" or "refused <error text>".
    auto invoke = [&](const std::string& command, const Json& args = Json::object()) {
      return run_script(page, "try {"
                              "  return 'ok ' + JSON.stringify(await window.__quillo.invoke(" +
                                  Json(command).dump() + ", " + args.dump() +
                                  "));"
                                  "} catch (e) { return 'refused ' + e; }")
          .value_or("(no answer)");
    };
    auto history_texts = [&] {
      Json items = Json::parse(invoke("get_history").substr(3), nullptr, false);
      std::vector<std::string> texts;
      for (const auto& item : items) texts.push_back(item.value("text", "?"));
      return texts;
    };

    ASSERT_TRUE(disk.fill());
    const auto before = entries(data);
    const std::string no_space = ": No space left on device";
    const std::string settings_refused = "refused cannot write " + (data / "settings.json").string() + no_space;
    const std::string history_refused = "refused cannot write " + (data / "history.json").string() + no_space;

    EXPECT_EQ(invoke("save_vocab", {{"vocab", "neu"}}), settings_refused);
    EXPECT_EQ(invoke("get_vocab"), "ok \"neu\"");
    EXPECT_EQ(invoke("update_shortcut", {{"action", "record"}, {"shortcutStr", "Control+Shift+K"}}), settings_refused);
    EXPECT_EQ(invoke("get_current_shortcut", {{"action", "record"}}), "ok \"Control+Shift+K\"");
    // Registered: with nobody signed in, a press asks for the sign-in.
    ChildProcess press({"/usr/bin/xdotool", "key", "ctrl+shift+k"}, desktop.environment(),
                       desktop.dir().path() / "xdotool.log");
    std::optional<int> pressed;
    ASSERT_TRUE(pump_until([&] { return (pressed = press.wait_for_exit(0ms)).has_value(); }, 30s));
    ASSERT_EQ(pressed, 0) << press.output();
    EXPECT_TRUE(pump_until([&] { return run_script(page, "return String(window.__errors.length);") == "1"; }, 10s))
        << "the new shortcut did not reach the key handler";

    EXPECT_EQ(invoke("save_transcription", {{"text", "Hallo"}, {"durationMs", 1000}}), history_refused);
    EXPECT_EQ(invoke("update_history_item", {{"id", old_items[0].id}, {"newText", "geändert"}}), history_refused);
    // The add stays in force for this run; the edit is refused as a whole, also after the
    // page is loaded again.
    const std::vector<std::string> in_force = {"Hallo", old_items[0].text};
    EXPECT_EQ(history_texts(), in_force);
    webkit_web_view_reload(page);
    ASSERT_TRUE(wait_loaded(page));
    ASSERT_TRUE(pump_until([&] { return invoke("get_history").starts_with("ok "); }, 20s));
    EXPECT_EQ(history_texts(), in_force);

    EXPECT_EQ(read_file(data / "settings.json"), old_settings);
    EXPECT_EQ(read_file(data / "history.json"), history_file_text(old_items));
    EXPECT_EQ(entries(data), before) << "a save left something behind";

    // Room again: the next save of each store writes what this run holds.
    disk.make_room();
    EXPECT_EQ(invoke("save_vocab", {{"vocab", "wieder"}}), "ok null");
    EXPECT_EQ(Json::parse(read_file(data / "settings.json")),
              Json({{"vocab", "wieder"}, {"shortcut", "Control+Shift+K"}}));
    auto stored_texts = [&] {
      auto stored = history::decode_history_list(Json::parse(read_file(data / "history.json"))["history"]);
      std::vector<std::string> texts;
      for (const auto& item : stored ? *stored : history::HistoryList{}) texts.push_back(item.text);
      return texts;
    };
    // The next add writes the refused add, never the refused edit.
    EXPECT_EQ(invoke("save_transcription", {{"text", "Danach"}, {"durationMs", 1000}}), "ok null");
    EXPECT_EQ(stored_texts(), (std::vector<std::string>{"Danach", "Hallo", old_items[0].text}));
    EXPECT_EQ(invoke("update_history_item", {{"id", old_items[0].id}, {"newText", "endlich"}}), "ok null");
    EXPECT_EQ(stored_texts(), (std::vector<std::string>{"Danach", "Hallo", "endlich"}));
  });
  shell::run_app(app);
}

}  // namespace
}  // namespace quillo::test
