// Whole dictations while the backend stand-in misbehaves: failing, stalling and then
// dropping the connection, answering 426, huge, cut off or not UTF-8. The raw transcript is
// typed wherever the dictation goes on, and the history stored before is never lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio/post_recording.h"
#include "audio/transcription.h"
#include "backend_stand_in.h"
#include "history/history.h"
#include "history/history_codec.h"
#include "platform/fake/fake_process_runner.h"
#include "platform/fake/fake_typer.h"
#include "platform/linux/curl_http_client.h"
#include "session/app_state.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kRaw = "Grüße aus Köln";
const history::HistoryItem kStored{"2f1e4c3a-9b8d-4e7f-a6b5-c4d3e2f1a0b9", "Vorher gesagt", 1700000000000, 1200, 2};

struct Case {
  const char* name;
  Json rule;
  bool drop_after_stall = false;
  // expected
  std::optional<std::string> typed;  // nullopt: the dictation fails with `error`
  std::string error;
  std::string stderr_part;
};

TEST(FaultBackend, DictationsAgainstAMisbehavingBackend) {
  const Case cases[] = {
      {"server error",
       {{"mode", "error"}, {"status", 503}, {"body", "busy"}},
       false,
       kRaw,
       "",
       "Cloud polish failed: Edge Function error: busy\n"},
      {"stalled, then the connection drops", {{"mode", "stall"}}, true, kRaw, "", "Cloud polish failed: "},
      {"a reply cut off",
       {{"mode", "cut"}, {"body", Json{{"polished_text", "Grüße aus Köln."}}.dump()}},
       false,
       kRaw,
       "",
       "Cloud polish failed: "},
      {"a huge reply",
       {{"mode", "error"}, {"status", 200}, {"body", Json{{"polished_text", std::string(17 << 20, 'x')}}.dump()}},
       false,
       kRaw,
       "",
       "Cloud polish failed: "},
      // {"polished_text":"Gr\xfc\xdf"}: Latin-1, not UTF-8.
      {"a reply not UTF-8",
       {{"mode", "error"}, {"status", 200}, {"bodyBase64", "eyJwb2xpc2hlZF90ZXh0IjoiR3L83yJ9"}},
       false,
       kRaw,
       "",
       "Cloud polish failed: error decoding response body"},
      {"update required",
       {{"mode", "426"}, {"body", "Bitte aktualisieren"}},
       false,
       std::nullopt,
       "AppUpdateRequired",
       "Transcription failed: AppUpdateRequired\n"},
  };
  BackendStandIn server;
  ScopedEnv base("SUPABASE_URL", server.base());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.admin("POST", "reset");
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    auto runner = std::make_shared<platform::FakeProcessRunner>([](const platform::ProcessSpec& spec) {
      write_file(spec.args.at(3) + ".txt", kRaw);
      platform::ProcessOutput o;
      o.exit_code = 0;
      return Result(o);
    });
    auto typer = std::make_shared<platform::FakeTyperLog>();
    FakeApp fake(
        [](shell::FakeBackend&, const fs::path& dir) {
          write_file(dir / "history.json", Json{{"history", history::encode_history_list({kStored})}}.dump());
          write_file(audio::model_path(dir), "model");
        },
        platform::Services{nullptr, platform::fake_typer_factory(typer), runner,
                           std::make_shared<platform::CurlHttpClient>()});
    {
      auto& token = *fake.app().state<session::AppState>()->auth_token;
      std::lock_guard lock(token.mutex);
      token.value = server.sign_in();
    }
    Json rule = c.rule;
    rule["op"] = "polish-text";
    server.set(rule);

    // As the stop leaves them while the task runs.
    ASSERT_TRUE(fake.backend().show_window("recording-indicator").ok());
    ASSERT_TRUE(fake.backend().set_tray_title("main", " WORKING ...").ok());
    shell::App app = fake.app();
    testing::internal::CaptureStderr();
    app.runtime().spawn_serial(
        [app]() mutable { audio::process_recording(app, std::vector<float>(16000, 0.25f), false, 0); });
    if (c.drop_after_stall) {
      EXPECT_TRUE(wait_until([&] { return !server.requests("/functions/v1/polish-text").empty(); }, 20s));
      server.admin("POST", "reset");  // drops the held connection
    }
    app.runtime().wait_idle();
    fake.backend().drain();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr(c.stderr_part));

    std::vector<std::string> outcome;
    for (auto& [name, payload] : fake.backend().events()) {
      if (name.rfind("transcription-", 0) == 0 || name == "app-update-required")
        outcome.push_back(name + " " + payload.dump());
    }
    auto history = history::load_history(fake.app());
    ASSERT_TRUE(history.ok()) << history.error();
    if (c.typed) {
      EXPECT_THAT(outcome, ElementsAre("transcription-started null", "transcription-success " + Json(*c.typed).dump()));
      EXPECT_THAT(typer->typed(), ElementsAre(*c.typed));
      ASSERT_EQ(history->size(), 2u);
      EXPECT_EQ(history->front().text, *c.typed);
      EXPECT_EQ(history->back(), kStored);
    } else {
      EXPECT_THAT(outcome, ElementsAre("transcription-started null", "app-update-required \"Bitte aktualisieren\"",
                                       "transcription-error " + Json(c.error).dump()));
      EXPECT_THAT(typer->typed(), IsEmpty());
      EXPECT_THAT(*history, ElementsAre(kStored));
    }
    EXPECT_EQ(fake.backend().tray("main").title, "");
    EXPECT_FALSE(fake.backend().window("recording-indicator").visible);
  }
}

}  // namespace
}  // namespace quillo::test
