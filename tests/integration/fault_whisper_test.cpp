// Whole dictations with a whisper-cli that crashes, fails or prints invalid UTF-8: the
// stand-in sits beside this executable and runs through the real process runner. What the
// user sees: the error event and line, or valid text typed; the indicator and the tray
// title reset either way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio/post_recording.h"
#include "audio/transcription.h"
#include "platform/fake/fake_typer.h"
#include "platform/linux/posix_process_runner.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace quillo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

struct Case {
  const char* mode;
  std::string text;                  // what the stand-in prints
  std::optional<std::string> typed;  // nullopt: the dictation fails
  std::string error_start;
  std::string error_part = "";
};

TEST(FaultWhisper, CrashFailureAndInvalidUtf8InAWholeDictation) {
  const Case cases[] = {
      {"crash", "halb", std::nullopt, "Whisper failed: whisper_init_from_file: loading model from '"},
      {"fail", "error: \xff kaputt", std::nullopt, "Whisper failed: whisper_init_from_file: loading model from '",
       "\n\nerror: \xef\xbf\xbd kaputt\n"},
      // The text file is not UTF-8 either: stdout is used, its bad bytes replaced.
      {"bad-utf8", "K\xf6ln \xff", "K\xef\xbf\xbdln \xef\xbf\xbd", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    ScopedEnv mode("WHISPER_STAND_IN_MODE", c.mode);
    ScopedEnv text("WHISPER_STAND_IN_TEXT", c.text);
    auto typer = std::make_shared<platform::FakeTyperLog>();
    FakeApp fake([](shell::FakeBackend&, const std::filesystem::path& dir) { write_file(audio::model_path(dir), "m"); },
                 platform::Services{nullptr, platform::fake_typer_factory(typer),
                                    std::make_shared<platform::PosixProcessRunner>(), nullptr});
    ASSERT_TRUE(fake.backend().show_window("recording-indicator").ok());
    ASSERT_TRUE(fake.backend().set_tray_title("main", " WORKING ...").ok());
    std::size_t first_event = fake.backend().events().size();

    shell::App app = fake.app();
    testing::internal::CaptureStderr();
    app.runtime().spawn_serial(
        [app]() mutable { audio::process_recording(app, std::vector<float>(8000, 0.25f), false, 0); });
    app.runtime().wait_idle();
    fake.backend().drain();
    std::string err = testing::internal::GetCapturedStderr();

    auto events = fake.backend().events();
    events.erase(events.begin(), events.begin() + static_cast<long>(first_event));
    ASSERT_EQ(events.size(), 2u) << err;
    EXPECT_EQ(events[0].first, "transcription-started");
    if (c.typed) {
      EXPECT_EQ(events[1].first, "transcription-success");
      EXPECT_EQ(events[1].second, Json(*c.typed));
      EXPECT_THAT(typer->typed(), ElementsAre(*c.typed));
    } else {
      EXPECT_EQ(events[1].first, "transcription-error");
      ASSERT_TRUE(events[1].second.is_string());
      const std::string message = events[1].second.get<std::string>();
      EXPECT_THAT(message, StartsWith(c.error_start));
      EXPECT_THAT(message, HasSubstr(c.error_part));
      EXPECT_THAT(err, HasSubstr("Transcription failed: " + message + "\n"));
      EXPECT_THAT(typer->typed(), IsEmpty());
    }
    EXPECT_FALSE(fake.backend().window("recording-indicator").visible);
    EXPECT_EQ(fake.backend().tray("main").title, "");
  }
}

}  // namespace
}  // namespace quillo::test
