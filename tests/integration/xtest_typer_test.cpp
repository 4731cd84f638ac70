// The XTest typer against a real X server and a GTK text view of the test's own.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/linux/posix_process_runner.h"
#include "platform/linux/xtest_typer.h"
#include "support/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kGerman = "Grüße aus Köln – 5 € für Straße\nZweite Zeile";

// What the user still holds or has locked when typing starts.
enum class Held { kNothing, kShift, kControl, kAlt, kCapsLock };

void set_layout(const std::string& layout) {
  PosixProcessRunner runner;
  auto out = runner.run({"/usr/bin/setxkbmap", {layout}, 10s});
  ASSERT_TRUE(out.ok() && out->exit_code == 0) << (out.ok() ? out->stderr_bytes : out.error());
}

void hold(Display* display, Held held) {
  auto press = [&](KeySym sym) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), True, CurrentTime);
  };
  switch (held) {
    case Held::kNothing: break;
    case Held::kShift: press(XK_Shift_L); break;
    case Held::kControl: press(XK_Control_L); break;
    case Held::kAlt: press(XK_Alt_L); break;
    case Held::kCapsLock: XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask); break;
  }
  XSync(display, False);
}

// Starts the window, waits for its focus, types `text`, and returns what the window holds
// once it stops changing.
std::string type_into_window(const std::string& text, Held held = Held::kNothing, const std::string& layout = "us") {
  test::TempDir dir;
  auto out_file = dir.path() / "text";
  test::PipedChild window({QUILLO_FIXTURE_DIR "/text-window", out_file.string()});
  EXPECT_EQ(window.read_line(20s), "ready");
  if (layout != "us") set_layout(layout);

  Display* own = XOpenDisplay(nullptr);
  hold(own, held);

  auto typer = make_xtest_typer(TyperOptions{});
  EXPECT_TRUE(typer.ok()) << typer.error();
  if (!typer.ok()) return "";
  auto typed = (*typer)->type_text(text);
  EXPECT_TRUE(typed.ok()) << typed.error();

  // The window may still be working through the events.
  std::string seen, last;
  for (int stable = 0, i = 0; i < 200 && stable < 10; ++i) {
    std::this_thread::sleep_for(20ms);
    seen = fs::exists(out_file) ? test::read_file(out_file) : "";
    stable = seen == last ? stable + 1 : 0;
    last = seen;
  }
  XkbLockModifiers(own, XkbUseCoreKbd, LockMask, 0);
  XCloseDisplay(own);
  return seen;
}

class XTestTyperTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.started()) << "Xvfb did not start"; }
  test::XServer x_;
};

TEST_F(XTestTyperTest, TypesGermanTextExactlyUnderUsAndGermanLayouts) {
  for (const char* layout : {"us", "de"}) {
    SCOPED_TRACE(layout);
    EXPECT_EQ(type_into_window(kGerman, Held::kNothing, layout), kGerman);
  }
}

TEST_F(XTestTyperTest, HeldModifiersDoNotChangeTheText) {
  for (Held held : {Held::kShift, Held::kControl, Held::kAlt, Held::kCapsLock}) {
    SCOPED_TRACE(static_cast<int>(held));
    EXPECT_EQ(type_into_window(kGerman, held), kGerman);
  }
}

TEST_F(XTestTyperTest, TypesMoreDistinctForeignCharactersThanThereAreSpareKeys) {
  // Well over Xvfb's spare keycodes, so the map is changed several times in one text.
  const std::string text =
      "Ελληνικά και русский текст: ĀāĂăĄąĆćĈĉĊċČčĎďĐđĒēĔĕĖėĘęĚěĜĝĞğ – „Zitat“ ‚a‘ … ½ ≠ ∞ 😀";
  EXPECT_EQ(type_into_window(text), text);
}

TEST_F(XTestTyperTest, TabAndNewlineAreKeysOtherControlCharactersAreDropped) {
  EXPECT_EQ(type_into_window("a\tb\r\nc\x1b\x7f\x01" "d\xc2\x85" "e"), "a\tb\nc" "de");
}

// Keycodes that have no keysym in any column: the typer borrows these for characters the
// layout lacks, so after typing the same set must be free again.
std::vector<int> free_keycodes() {
  Display* display = XOpenDisplay(nullptr);
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<int> free;
  for (int keycode = min; keycode <= max; ++keycode) {
    bool empty = true;
    for (int column = 0; column < per; ++column) empty = empty && map[(keycode - min) * per + column] == NoSymbol;
    if (empty) free.push_back(keycode);
  }
  XFree(map);
  XCloseDisplay(display);
  return free;
}

TEST_F(XTestTyperTest, FocusedWindowClosingWhileTypingLeavesTheKeyboardMapAsItWas) {
  const auto free_before = free_keycodes();
  test::TempDir dir;
  auto out_file = dir.path() / "text";
  auto window = std::make_unique<test::PipedChild>(
      std::vector<std::string>{QUILLO_FIXTURE_DIR "/text-window", out_file.string()});
  ASSERT_EQ(window->read_line(20s), "ready");

  // Long enough, and full of characters the layout lacks, that typing outlasts the window.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "ĀāĂăĄąĆćĈĉĊċČčĎďĐđĒēĔĕĖėĘęĚěĜĝĞğ Ελληνικά ";
  auto typer = make_xtest_typer(TyperOptions{});
  ASSERT_TRUE(typer.ok()) << typer.error();
  Result<void> typed = ok();
  std::thread typing([&] { typed = (*typer)->type_text(text); });
  for (int i = 0; i < 500 && !fs::exists(out_file); ++i) std::this_thread::sleep_for(10ms);
  window.reset();  // the window goes while keys are still being sent
  typing.join();

  EXPECT_TRUE(typed.ok()) << typed.error();
  EXPECT_EQ(free_keycodes(), free_before);
  // The typer and the server are still fine for the next window.
  EXPECT_EQ(type_into_window(kGerman), kGerman);
}

TEST(XTestTyperSetup, FailsClearlyWithoutADisplayOrWithoutXtest) {
  {
    test::ScopedEnv no_display("DISPLAY", std::nullopt);
    auto typer = make_xtest_typer(TyperOptions{});
    ASSERT_FALSE(typer.ok());
    EXPECT_EQ(typer.error(), "no X display (DISPLAY is not set)");
  }
  {
    test::ScopedEnv gone("DISPLAY", ":4711");
    auto typer = make_xtest_typer(TyperOptions{});
    ASSERT_FALSE(typer.ok());
    EXPECT_EQ(typer.error(), "cannot open the X display :4711");
  }
  test::XServer without_xtest({"-extension", "XTEST"});
  ASSERT_TRUE(without_xtest.started());
  auto typer = make_xtest_typer(TyperOptions{});
  ASSERT_FALSE(typer.ok());
  EXPECT_EQ(typer.error(), "the X server has no XTEST extension");
}

}  // namespace
}  // namespace quillo::platform
