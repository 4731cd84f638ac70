#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/shortcuts.h"
#include "session/app_state.h"
#include "shell/store.h"
#include "support/fake_app.h"

namespace quillo::app {
namespace {

using shell::kAlt;
using shell::kControl;
using shell::kShift;
using shell::kSuper;
using shell::ParsedShortcut;
using ::testing::ElementsAre;

TEST(ParseShortcut, Table) {
  struct Case {
    std::string text;
    bool dictation;
    ParsedShortcut expected;
  };
  const ParsedShortcut alt_q{kAlt, "KeyQ"}, alt_w{kAlt, "KeyW"};
  const Case cases[] = {
      {"Option+Q", true, alt_q},
      {"option+q", true, alt_q},
      {"ALT+q", true, alt_q},
      {"Q+Option", true, alt_q},
      {"Cmd+Shift+Space", true, {kSuper | kShift, "Space"}},
      {"Command+Meta+Super+5", true, {kSuper, "Digit5"}},
      {"Control+F12", true, {kControl, "F12"}},
      {"ctrl+alt+shift+enter", false, {kControl | kAlt | kShift, "Enter"}},
      {"f1", true, {0, "F1"}},
      {"7", true, {0, "Digit7"}},
      {"Option+A+B", true, {kAlt, "KeyB"}},
      {"Option", true, alt_q},
      {"", true, alt_q},
      {"", false, alt_w},
      {"Option++Q", true, alt_q},
      {"Option+", false, alt_w},
      {"Option + Q", true, alt_q},
      {"Option+Tab", false, alt_w},
      {"Option+Escape", true, alt_q},
      {"F13", true, alt_q},
      {"Default", true, alt_q},
      {"Default", false, alt_w},
      {"default", false, alt_w},
      // Full upper-casing: "ß" becomes "SS", "ı" (dotless i) becomes "I".
      {"\u0131+Alt", true, {kAlt, "KeyI"}},
      {"Shift+\u00df", false, alt_w},
      {"Alt+\u00e4", true, alt_q},
      {"Alt+\xff", true, alt_q},
      {"Ctrl+Q\u00a0", true, alt_q},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_shortcut(c.text, c.dictation), c.expected) << '"' << c.text << "\" " << c.dictation;
  }
}

TEST(RegisterShortcuts, StoredValuesOtherThanTextCountAsAbsent) {
  for (const char* settings : {R"({"shortcut":5,"shortcut_translate":null})", "{}", "[1,2]"}) {
    test::FakeApp fake([&](shell::FakeBackend&, const std::filesystem::path& dir) {
      test::write_file(dir / "settings.json", settings);
    });
    EXPECT_THAT(fake.backend().hotkeys(),
                ElementsAre(ParsedShortcut{kAlt, "KeyQ"}, ParsedShortcut{kAlt, "KeyW"}))
        << settings;
  }
}

TEST(RegisterShortcuts, SameCombinationTwiceIsRefusedAndPressToggleDictation) {
  ::testing::internal::CaptureStderr();
  test::FakeApp fake([](shell::FakeBackend&, const std::filesystem::path& dir) {
    test::write_file(dir / "settings.json", R"({"shortcut":"nonsense","shortcut_translate":"Option+Q"})");
  });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(fake.backend().hotkeys(), ElementsAre(ParsedShortcut{kAlt, "KeyQ"}));
  EXPECT_THAT(err, ::testing::HasSubstr("Alt+KeyQ"));
  // Signed out, a press shows the sign-in request: the handler reached recording control.
  ::testing::internal::CaptureStderr();
  fake.backend().press({kAlt, "KeyQ"}, shell::ShortcutState::kReleased);
  EXPECT_TRUE(fake.backend().events().empty()) << "releases do nothing";
  fake.backend().press({kAlt, "KeyQ"});
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(fake.backend().events().size(), 1u);
  EXPECT_EQ(fake.backend().events()[0].first, "transcription-error");
}

TEST(HandleShortcutEvent, ReadsTheSettingsAgainAtEveryPress) {
  test::FakeApp fake;
  auto store = shell::store_open(fake.app(), "settings.json");
  ASSERT_TRUE(store);
  (*store)->set("shortcut", "Option+W");
  fake.backend().press({kAlt, "KeyQ"});  // still registered, but no text names it now
  EXPECT_TRUE(fake.backend().events().empty());
  fake.backend().press({kAlt, "KeyW"});
  EXPECT_EQ(fake.backend().events().size(), 1u);
}

}  // namespace
}  // namespace quillo::app
