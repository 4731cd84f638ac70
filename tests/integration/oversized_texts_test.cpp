// Texts longer than the history can store, in whole dictations on the application as
// build/quillo assembles it: the tone microphone, the whisper-cli stand-in beside this
// executable, the backend stand-in, a text window receiving what is typed, and a history
// that an earlier version wrote with texts over today's limit. What is written can always
// be read back, and what was cut is kept.
// gmock first: the X headers define None and Bool as macros.
#include <gmock/gmock.h>

#include "app/run.h"
#include "backend_stand_in.h"
#include "base/stored_text.h"
#include "history/history_codec.h"
#include "dictation_desk.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "shell/default_backend.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

history::HistoryList stored_history(const fs::path& file) {
  auto items = history::decode_history_list(Json::parse(read_file(file))["history"]);
  return items ? *items : history::HistoryList{{"(undecodable)", items.error()}};
}

TEST(OversizedTexts, AnOversizedReplyIsDroppedAnOversizedTranscriptFailsAndOldLongItemsAreCut) {
  ToneDesktop tone;
  ASSERT_TRUE(tone.microphone().ready()) << tone.microphone().output();
  const DesktopSession& desktop = tone.session();
  // Two items of 1 MiB: an earlier version wrote them, and the file is still readable.
  const fs::path history_file = desktop.dir().path() / "data" / "com.verdane.quillo-app" / "history.json";
  std::string euros;
  for (int i = 0; i < 1 << 18; ++i) euros += "€";
  const history::HistoryList old = {{"old-0", std::string(1 << 20, 'a') + " Ende", 2, 1000, 2},
                                    {"old-1", euros, 1, 1000, 1}};
  const std::string old_file = Json{{"history", history::encode_history_list(old)}}.dump();
  write_file(history_file, old_file);

  BackendStandIn server;
  ScopedEnv base("SUPABASE_URL", server.base());
  server.set({{"op", "polish-text"},
              {"mode", "reply"},
              {"body", Json{{"polished_text", std::string(kMaxStoredTextBytes + 1, 'p')}}.dump()}});
  ScopedEnv text("WHISPER_STAND_IN_TEXT", "Hallo Welt. ");
  ScopedEnv mode("WHISPER_STAND_IN_MODE", "file");
  ScopedEnv repeat("WHISPER_STAND_IN_REPEAT", "1");

  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  testing::internal::CaptureStderr();
  run_then_quit([&] {
    DictationDesk desk(app, desktop, server.sign_in());
    ASSERT_TRUE(desk.ready());
    WebKitWebView* page = desk.page();
    auto seen = [&] { return desk.seen(); };
    const fs::path& typed = desk.typed();

    // The page reads the old items whole.
    EXPECT_EQ(run_script(page,
                         "const items = await window.__quillo.invoke('get_history');"
                         "return items.map(i => i.text.length).join(' ');"),
              std::to_string(old[0].text.size()) + " " + std::to_string(1 << 18));

    // A polished text longer than the history can store: the transcript is typed and kept.
    ASSERT_TRUE(desk.dictate());
    EXPECT_TRUE(pump_until([&] { return fs::exists(typed) && read_file(typed) == "Hallo Welt."; }, 30s)) << seen();
    ASSERT_TRUE(wait_runtime_idle(app, 30s));
    EXPECT_EQ(seen(), R"([["transcription-success","Hallo Welt."]])");
    // The old items were cut where the limit falls, on a character boundary.
    auto items = stored_history(history_file);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "Hallo Welt.");
    EXPECT_EQ(items[1].text, old[0].text.substr(0, kMaxStoredTextBytes));
    EXPECT_EQ(items[2].text, euros.substr(0, kMaxStoredTextBytes / 3 * 3));
    EXPECT_EQ(server.requests("/functions/v1/polish-text").size(), 1u);

    // A transcript longer than the history can store: the dictation fails, nothing is
    // sent, typed or stored.
    const std::string file_before = read_file(history_file);
    setenv("WHISPER_STAND_IN_REPEAT", "30000", 1);  // 360,000 bytes
    ASSERT_TRUE(desk.dictate());
    const std::string message =
        "The transcript is longer than 256 KiB (262144 bytes) as stored (359999 bytes from whisper-cli)";
    const std::string expected =
        Json::array({Json::array({"transcription-success", "Hallo Welt."}), Json::array({"transcription-error", message})})
            .dump();
    EXPECT_TRUE(pump_until([&] { return seen() == expected; }, 30s)) << seen();
    ASSERT_TRUE(wait_runtime_idle(app, 30s));
    EXPECT_EQ(read_file(typed), "Hallo Welt.");
    EXPECT_EQ(read_file(history_file), file_before);
    EXPECT_EQ(server.requests("/functions/v1/polish-text").size(), 1u);
  });
  shell::run_app(app);
  std::string err = "\n" + testing::internal::GetCapturedStderr();  // each line after a line feed
  // The file as it was is kept whole beside the one that was cut.
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(history_file.parent_path())) {
    if (entry.path().filename().string().starts_with("history.json.uncut-")) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), old_file);
  EXPECT_THAT(err, HasSubstr("\nhistory.json: 2 stored text(s) longer than 256 KiB (262144 bytes) as stored were cut to "
                             "that length; the file as it was is kept as " +
                             kept[0].string() + "\n"));
  EXPECT_THAT(err, HasSubstr("\nCloud polish failed: the polished text is longer than 256 KiB (262144 bytes) as "
                             "stored\n"));
  EXPECT_THAT(err, HasSubstr("\nTranscription failed: " + std::string("The transcript is longer than 256 KiB")));
}

}  // namespace
}  // namespace quillo::test
