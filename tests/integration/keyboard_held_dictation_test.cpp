// A dictation whose text is ready while another client holds the keyboard (a screen locker
// that locked meanwhile), on the application as build/quillo assembles it: the tone
// microphone, the whisper-cli stand-in beside this executable, the backend stand-in and a
// text window of the test's own that has the focus.
// gmock first: the X headers define None and Bool as macros.
#include <gmock/gmock.h>

#include "app/run.h"
#include "backend_stand_in.h"
#include "history/history_codec.h"
#include "dictation_desk.h"
#include "platform/services.h"
#include "platform/typer.h"
#include "session/app_state.h"
#include "shell/default_backend.h"

#include "keyboard_grabber.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(KeyboardHeldDictation, NothingIsTypedTheFailureIsShownAndTheHistoryKeepsTheText) {
  ToneDesktop tone;
  ASSERT_TRUE(tone.microphone().ready()) << tone.microphone().output();
  const DesktopSession& desktop = tone.session();
  const fs::path history_file = desktop.dir().path() / "data" / "com.verdane.quillo-app" / "history.json";
  const fs::path go_on = desktop.dir().path() / "transcribe";
  BackendStandIn server;
  ScopedEnv base("SUPABASE_URL", server.base());
  server.set({{"op", "polish-text"}, {"mode", "reply"}, {"body", Json{{"polished_text", "Grüße aus Köln"}}.dump()}});
  ScopedEnv text("WHISPER_STAND_IN_TEXT", "Gruesse aus Koeln");
  ScopedEnv mode("WHISPER_STAND_IN_MODE", "file");
  // The transcription waits until the keyboard is held.
  ScopedEnv hold("WHISPER_STAND_IN_HOLD", go_on.string());

  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  testing::internal::CaptureStderr();
  run_then_quit([&] {
    DictationDesk desk(app, desktop, server.sign_in());
    ASSERT_TRUE(desk.ready());
    auto seen = [&] { return desk.seen(); };
    ASSERT_TRUE(desk.dictate());

    KeyboardGrabber locker(desktop.display().c_str());
    ASSERT_TRUE(locker.ready());
    ASSERT_TRUE(locker.grab());
    write_file(go_on, "");
    const std::string failure = "Failed to type text: " + std::string(platform::kKeyboardHeld);
    const std::string expected = Json::array({Json::array({"transcription-success", "Grüße aus Köln"}),
                                              Json::array({"injection-error", failure})})
                                     .dump();
    EXPECT_TRUE(pump_until([&] { return seen() == expected; }, 30s)) << seen();
    ASSERT_TRUE(wait_runtime_idle(app, 30s));
    EXPECT_EQ(locker.presses(), 0);
    locker.let_go();
    // The shortcut's Alt reached it ("typing"); its answer comes after every key event before.
    desk.window().write_line("sync");
    std::optional<std::string> line;
    while ((line = desk.window().read_line(20s)) && !line->starts_with("synced ")) {
    }
    EXPECT_TRUE(line) << "the text window did not answer";
    EXPECT_TRUE(!fs::exists(desk.typed()) || read_file(desk.typed()).empty()) << read_file(desk.typed());
    auto items = history::decode_history_list(Json::parse(read_file(history_file))["history"]);
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().text, "Grüße aus Köln");
  });
  shell::run_app(app);
  std::string err = "\n" + testing::internal::GetCapturedStderr();
  // The line holds the prefix twice, as for every typing failure.
  EXPECT_THAT(err, HasSubstr("\nFailed to type text: Failed to type text: " + std::string(platform::kKeyboardHeld) + "\n"));
}

}  // namespace
}  // namespace quillo::test
