// The XTest typer against a real X server and GTK text views of the test's own.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <memory>
#include <set>
#include <thread>

#include "platform/linux/borrowed_keycodes.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/xtest_typer.h"
#include "support/desktop/chromium_page.h"
#include "support/wait.h"
#include "support/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unicode/utf8.h>
#include <xkbcommon/xkbcommon.h>

namespace quillo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kGerman = "Grüße aus Köln – 5 € für Straße\nZweite Zeile";
// More characters the layouts lack than Xvfb has spare keycodes, but no more than two per
// spare keycode.
const std::string kFitsTheSlots = "Zażółć gęślą jaźń – Příliš žluťoučký kůň: Ελλάς, €½ 😀 日本\n\tfin";
// More than twice as many characters the layouts lack as there are spare keycodes.
const std::string kManyDistinct =
    "αβγδ εζηθ ικλμ νξοπ ρστυ φχψω\n"
    "Съешь же ещё этих мягких булок\t東京大学 ≠∞≈√∑∫‰ ☀☂☃ 🎉🙂\n"
    "ωψχφ υτσρ πονξ μλκι θηζε δγβα – булок этих 学大京東";

TyperOptions options(TyperOptions::Values values = {}) {
  auto made = TyperOptions::make(values);
  EXPECT_TRUE(made.ok()) << made.error();
  return made.ok() ? *made : TyperOptions{};
}

void set_layout(const std::string& layout) {
  PosixProcessRunner runner;
  auto out = runner.run({"/usr/bin/setxkbmap", {layout}, 10s});
  ASSERT_TRUE(out.ok() && out->exit_code == 0) << (out.ok() ? out->stderr_bytes : out.error());
}

// Keycodes with no keysym in any column: the ones the typer may borrow.
std::size_t spare_keycodes(const KeyboardMap& map) {
  std::size_t spares = 0;
  for (int keycode = map.min; keycode <= map.max; ++keycode) spares += map.empty(keycode);
  return spares;
}

// The distinct characters of `text` that the layout lacks on the first two levels of its keys.
std::size_t absent_from_layout(const std::string& text, const KeyboardMap& map) {
  std::set<char32_t> on_layout, absent;
  for (int keycode = map.min; keycode <= map.max; ++keycode) {
    for (int column = 0; column < std::min(map.per, 2); ++column) {
      on_layout.insert(xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(map.at(keycode, column))));
    }
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c != '\n' && c != '\t' && !on_layout.count(static_cast<char32_t>(c))) absent.insert(static_cast<char32_t>(c));
  }
  return absent.size();
}

// What the user still holds or has locked when typing starts.
enum class Held { kNothing, kShift, kControl, kAlt, kCapsLock, kSecondGroup };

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
    case Held::kSecondGroup: XkbLockGroup(display, XkbUseCoreKbd, 1); break;
  }
  XSync(display, False);
}

void let_go(Display* display) {
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
  XkbLockGroup(display, XkbUseCoreKbd, 0);
  XSync(display, False);
}

// The text window of tests/fixtures, focused; `sync` returns all it got so far.
class TextWindow {
 public:
  explicit TextWindow(std::vector<std::string> options = {}, const char* program = QUILLO_FIXTURE_DIR "/text-window") {
    options.insert(options.begin(), program);
    options.push_back(out_.string());
    child_ = std::make_unique<test::PipedChild>(options);
    ready_ = child_->read_line(20s) == "ready";
  }
  bool ready() const { return ready_; }
  // Waits for the first key event.
  bool typing() { return child_->read_line(30s) == "typing"; }
  std::string sync() {
    if (!child_->write_line("sync")) return "(the window is gone)";
    for (;;) {
      auto line = child_->read_line(120s);
      if (!line) return "(the window did not answer)";
      if (line->rfind("synced ", 0) == 0) return fs::exists(out_) ? test::read_file(out_) : "";
    }
  }
  void close() { child_.reset(); }
  pid_t pid() const { return child_->pid(); }
  // What it saved last, without asking it (it may be stopped or gone).
  std::string saved() const { return fs::exists(out_) ? test::read_file(out_) : ""; }

 private:
  test::TempDir dir_;
  fs::path out_ = dir_.path() / "text";
  std::unique_ptr<test::PipedChild> child_;
  bool ready_ = false;
};

// A global shortcut as the application holds it: Alt+Q grabbed on the root window by a
// connection of its own. While its key is down after a press, the keyboard is grabbed and the
// server sends every key event to this connection instead of the focused window.
class GrabbedShortcut {
 public:
  GrabbedShortcut() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    key_ = XKeysymToKeycode(display_, XK_q);
    alt_ = XKeysymToKeycode(display_, XK_Alt_L);
    XGrabKey(display_, key_, Mod1Mask, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }
  ~GrabbedShortcut() {
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return display_ && key_ && alt_; }

  // As `xdotool key alt+q` does it, the press and the release on the keyboard of `user`.
  void press(Display* user) {
    XTestFakeKeyEvent(user, alt_, True, CurrentTime);
    XTestFakeKeyEvent(user, key_, True, CurrentTime);
    XSync(user, False);
  }
  void release(Display* user) {
    XTestFakeKeyEvent(user, alt_, False, CurrentTime);
    XTestFakeKeyEvent(user, key_, False, CurrentTime);
    XSync(user, False);
  }

  // Whether a key other than the shortcut's own came here within `limit`.
  bool took_typed_key(std::chrono::milliseconds limit) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if ((event.type == KeyPress || event.type == KeyRelease) && event.xkey.keycode != key_ && event.xkey.keycode != alt_) {
          return true;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

 private:
  Display* display_;
  KeyCode key_ = 0, alt_ = 0;
};

class XTestTyperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.started()) << "Xvfb did not start";
    observer_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(observer_);
  }
  void TearDown() override {
    keycodes_.reset();
    if (observer_) XCloseDisplay(observer_);
  }

  // The map as the server holds it now.
  KeyboardMap keyboard_map() const {
    auto map = read_keyboard_map(observer_);
    return map ? *map : KeyboardMap{};
  }

  void use(TyperOptions chosen) { keycodes_ = std::make_shared<BorrowedKeycodes>(chosen, records_.path()); }

  Result<void> type(const std::string& text) {
    auto typer = make_xtest_typer(keycodes_);
    if (!typer) return Error{typer.error()};
    return (*typer)->type_text(text);
  }

  // Types `text` into a fresh window and returns what arrived.
  std::string type_into_window(const std::string& text, std::vector<std::string> window_options = {}) {
    TextWindow window(std::move(window_options));
    EXPECT_TRUE(window.ready());
    auto typed = type(text);
    EXPECT_TRUE(typed.ok()) << typed.error();
    return window.sync();
  }

  test::XServer x_;
  Display* observer_ = nullptr;  // one connection for every look at the map
  test::TempDir records_;
  // Never given back on their own within a test, unless a test says otherwise.
  std::shared_ptr<BorrowedKeycodes> keycodes_ =
      std::make_shared<BorrowedKeycodes>(options({.restore_delay = std::chrono::hours(1)}), records_.path());
};

// The window falls seconds behind the typer, far more than any guard: only its answers tell
// when a keycode may take the next character.
TEST_F(XTestTyperTest, ReceiverStallingItsLoopGetsTextNeedingKeycodeReuseUnderEachLayout) {
  for (const char* layout : {"us", "de", "fr"}) {
    SCOPED_TRACE(layout);
    set_layout(layout);
    const KeyboardMap before = keyboard_map();
    ASSERT_GT(absent_from_layout(kManyDistinct, before), 2 * spare_keycodes(before));

    EXPECT_EQ(type_into_window(kManyDistinct, {"--stall", "20:150"}), kManyDistinct);
    EXPECT_NE(keyboard_map().syms, before.syms) << "the keycodes stay borrowed after typing";
    keycodes_->give_back();
    EXPECT_EQ(keyboard_map().syms, before.syms);
  }
}

TEST_F(XTestTyperTest, ReceiverThatKeepsUpGetsTextNeedingEachSpareKeycodeSeveralTimes) {
  use(options());
  for (const char* layout : {"us", "de", "fr"}) {
    SCOPED_TRACE(layout);
    set_layout(layout);
    const KeyboardMap before = keyboard_map();
    ASSERT_GT(absent_from_layout(kManyDistinct, before), 2 * spare_keycodes(before));
    EXPECT_EQ(type_into_window(kManyDistinct), kManyDistinct);
    // And again, now that the keycodes hold the end of the text.
    EXPECT_EQ(type_into_window(kManyDistinct), kManyDistinct);
  }
}

// Each dictation ends with a press of the shortcut, and its text may be ready before the key
// is let go; the keycodes stay borrowed from one dictation to the next.
TEST_F(XTestTyperTest, DictationsTypedWhileTheShortcutIsStillDownArriveInTheFocusedWindow) {
  use(options());
  GrabbedShortcut shortcut;
  ASSERT_TRUE(shortcut.ready());
  TextWindow window;
  ASSERT_TRUE(window.ready());
  std::string expected;
  for (const std::string& text : {kGerman, kGerman, "[en] " + kFitsTheSlots}) {
    SCOPED_TRACE(text);
    shortcut.press(observer_);
    Result<void> typed = ok();
    std::thread typing([&] { typed = type(text); });
    EXPECT_FALSE(shortcut.took_typed_key(1s)) << "typed while the shortcut held the keyboard";
    shortcut.release(observer_);
    typing.join();
    EXPECT_TRUE(typed.ok()) << typed.error();
    expected += text;
    EXPECT_EQ(window.sync(), expected);
  }
}

TEST_F(XTestTyperTest, AfterTheDelayedRestoreTheKeyboardMapIsAsItWas) {
  use(options({.restore_delay = 1s}));
  const KeyboardMap before = keyboard_map();
  EXPECT_EQ(type_into_window(kFitsTheSlots), kFitsTheSlots);
  EXPECT_TRUE(fs::exists(records_.path() / "borrowed-keycodes"));
  bool restored = false;
  for (auto deadline = std::chrono::steady_clock::now() + 60s; !restored && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    restored = keyboard_map().syms == before.syms;
  }
  EXPECT_TRUE(restored);
  EXPECT_FALSE(fs::exists(records_.path() / "borrowed-keycodes"));
  // Typing after the restore borrows afresh.
  EXPECT_EQ(type_into_window(kGerman), kGerman);
}

TEST_F(XTestTyperTest, KeycodesOfAKilledProcessAreGivenBackAtTheNextStart) {
  const KeyboardMap before = keyboard_map();
  {
    test::PipedChild typer({QUILLO_FIXTURE_DIR "/borrowing-typer", records_.path().string(), kFitsTheSlots});
    ASSERT_EQ(typer.read_line(60s), "typed");
    ASSERT_EQ(kill(typer.pid(), SIGKILL), 0);
  }
  KeyboardMap left = keyboard_map();
  ASSERT_NE(left.syms, before.syms);
  ASSERT_TRUE(fs::exists(records_.path() / "borrowed-keycodes"));

  // One of them was taken over by another program meanwhile: that one stays as it is.
  int taken = 0;
  for (int keycode = left.min; keycode <= left.max && !taken; ++keycode) {
    if (before.empty(keycode) && !left.empty(keycode)) taken = keycode;
  }
  ASSERT_NE(taken, 0);
  KeySym theirs[2] = {XK_F13, XK_F13};
  XChangeKeyboardMapping(observer_, taken, 2, theirs, 1);
  XSync(observer_, False);

  auto restored = restore_recorded_keycodes(records_.path());
  EXPECT_TRUE(restored.ok()) << restored.error();
  KeyboardMap after = keyboard_map();
  EXPECT_EQ(after.at(taken, 0), static_cast<Keysym>(XK_F13));
  for (int keycode = after.min; keycode <= after.max; ++keycode) {
    if (keycode != taken) {
      EXPECT_EQ(after.empty(keycode), before.empty(keycode)) << "keycode " << keycode;
    }
  }
  EXPECT_FALSE(fs::exists(records_.path() / "borrowed-keycodes"));
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(observer_, taken, 2, none, 1);
  XSync(observer_, False);
  // Nothing recorded: nothing to do.
  EXPECT_TRUE(restore_recorded_keycodes(records_.path()).ok());
}

TEST_F(XTestTyperTest, AnotherLayoutChosenWhileTypingLeavesNoBorrowedKeycodeBehind) {
  use(options());
  set_layout("de");
  const KeyboardMap german = keyboard_map();
  set_layout("us");
  const KeyboardMap us = keyboard_map();
  std::string text;
  for (int i = 0; i < 3; ++i) text += kManyDistinct;

  std::atomic<bool> done{false};
  Result<void> typed = ok();
  std::thread typing([&] {
    typed = type(text);
    done = true;
  });
  // Once the first keycode is borrowed, typing has at least a guard to go.
  while (keyboard_map().syms == us.syms && !done) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(done) << "typing ended before the layout could change";
  set_layout("de");
  typing.join();
  EXPECT_TRUE(typed.ok()) << typed.error();
  keycodes_->give_back();
  EXPECT_EQ(keyboard_map().syms, german.syms);
}

TEST_F(XTestTyperTest, HeldModifiersLockedCapsAndAnotherGroupDoNotChangeTheText) {
  set_layout("us,de");
  Display* own = observer_;
  for (Held held : {Held::kShift, Held::kControl, Held::kAlt, Held::kCapsLock, Held::kSecondGroup}) {
    SCOPED_TRACE(static_cast<int>(held));
    TextWindow window;
    ASSERT_TRUE(window.ready());
    hold(own, held);
    auto typed = type(kGerman);
    EXPECT_TRUE(typed.ok()) << typed.error();
    EXPECT_EQ(window.sync(), kGerman);
    let_go(own);
  }
}

TEST_F(XTestTyperTest, TabAndNewlineAreKeysOtherControlCharactersAreDropped) {
  EXPECT_EQ(type_into_window("a\tb\r\nc\x1b\x7f\x01" "d\xc2\x85" "e"), "a\tb\nc" "de");
}

TEST_F(XTestTyperTest, BadInputIsTypedOrDroppedAndLeavesTheMapAsItWas) {
  const KeyboardMap before = keyboard_map();
  struct Case {
    const char* what;
    std::string text, arrives;
  } cases[] = {
      {"only characters the layout lacks", "αβγδεζηθικλμνξοπρστυφχψω東京大学≠∞≈√∑∫☀☂☃🎉🙂ąęłńśźżřůěčš",
       "αβγδεζηθικλμνξοπρστυφχψω東京大学≠∞≈√∑∫☀☂☃🎉🙂ąęłńśźżřůěčš"},
      // Unassigned code points have keysyms like any other; noncharacters have none.
      {"unassigned code points and noncharacters", "a\u0378b\u05FFc\U000E0080d\uFDD0e\uFFFEf\U0001FFFFg",
       "a\u0378b\u05FFc\U000E0080d" "efg"},
      {"invalid UTF-8", "a\xff" "b\xc3" "c", "a\uFFFD" "b\uFFFD" "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(type_into_window(c.text), c.arrives);
  }
  keycodes_->give_back();
  EXPECT_EQ(keyboard_map().syms, before.syms);
}

TEST_F(XTestTyperTest, AHundredThousandCharactersLeaveTheMapAsItWas) {
  const KeyboardMap before = keyboard_map();
  std::string text;
  while (text.size() < 100'000) text += kGerman + " " + kFitsTheSlots;
  auto typed = type(text);  // no window: the server drops what nobody takes
  EXPECT_TRUE(typed.ok()) << typed.error();
  keycodes_->give_back();
  EXPECT_EQ(keyboard_map().syms, before.syms);
}

TEST_F(XTestTyperTest, FocusedWindowClosingWhileTypingLeavesTheKeyboardMapAsItWas) {
  const KeyboardMap before = keyboard_map();
  std::string text;
  for (int i = 0; i < 3; ++i) text += kManyDistinct;
  TextWindow window;
  ASSERT_TRUE(window.ready());
  Result<void> typed = ok();
  std::thread typing([&] { typed = type(text); });
  EXPECT_TRUE(window.typing());
  window.close();  // the window goes while keys are still being sent
  typing.join();

  EXPECT_TRUE(typed.ok()) << typed.error();
  keycodes_->give_back();
  EXPECT_EQ(keyboard_map().syms, before.syms);
  // The server is still fine for the next window.
  EXPECT_EQ(type_into_window(kGerman), kGerman);
}

TEST_F(XTestTyperTest, GivingBackStopsARunInProgress) {
  use(options());
  const KeyboardMap before = keyboard_map();
  std::string text;
  for (int i = 0; i < 10; ++i) text += kManyDistinct;
  Result<void> typed = ok();
  std::thread typing([&] { typed = type(text); });
  while (keyboard_map().syms == before.syms) std::this_thread::sleep_for(5ms);
  keycodes_->give_back();
  typing.join();
  ASSERT_FALSE(typed.ok());
  EXPECT_EQ(typed.error(), kTypingStopped);
  EXPECT_EQ(keyboard_map().syms, before.syms);
}

// Receivers that answer no ping: the guard, and one line on stderr per run that says so.
TEST_F(XTestTyperTest, ReceiversWithoutPingsGetTextNeedingReuseThroughTheGuard) {
  use(options());
  struct Case {
    const char* protocols;
    const char* said;
  } cases[] = {{"delete", "does not answer _NET_WM_PING"}, {"none", "no window with WM_PROTOCOLS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocols);
    TextWindow window({"--protocols", c.protocols}, QUILLO_FIXTURE_DIR "/key-receiver");
    ASSERT_TRUE(window.ready());
    testing::internal::CaptureStderr();
    auto typed = type(kManyDistinct);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(typed.ok()) << typed.error();
    EXPECT_EQ(window.sync(), kManyDistinct);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

// A receiver stopped after its first keys, with keycode reuse still ahead.
TEST_F(XTestTyperTest, StoppedReceiverGetsItAllWithinTheBoundAndAnExactPrefixBeyondIt) {
  use(options({.answer_bound = 5s}));
  const KeyboardMap before = keyboard_map();
  const std::string text = kManyDistinct + kManyDistinct;
  enum class After { kShortStop, kAnswersAgain, kGone, kQuitWhileStopped };
  for (After after : {After::kShortStop, After::kAnswersAgain, After::kGone, After::kQuitWhileStopped}) {
    SCOPED_TRACE(static_cast<int>(after));
    TextWindow window({"--stall", "20:50"});  // still reading when it is stopped
    ASSERT_TRUE(window.ready());
    Result<void> typed = ok();
    std::thread typing([&] { typed = type(text); });
    ASSERT_TRUE(window.typing());
    ASSERT_EQ(kill(window.pid(), SIGSTOP), 0);
    if (after == After::kShortStop) {
      std::this_thread::sleep_for(2s);  // the length of the stop, not a wait for anything
      kill(window.pid(), SIGCONT);
      typing.join();
      EXPECT_TRUE(typed.ok()) << typed.error();
      EXPECT_EQ(window.sync(), text);
      continue;
    }
    typing.join();
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error(), kNotResponding);
    std::string arrived;
    if (after == After::kQuitWhileStopped) {
      // Quit waits the bound for the answer, then gives back all the same and says so.
      testing::internal::CaptureStderr();
      keycodes_->give_back();
      std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find("without an answer"), std::string::npos) << said;
      EXPECT_EQ(keyboard_map().syms, before.syms);
      kill(window.pid(), SIGCONT);
      continue;
    }
    if (after == After::kAnswersAgain) {
      kill(window.pid(), SIGCONT);
      arrived = window.sync();
    } else {
      arrived = window.saved();
      window.close();
    }
    EXPECT_LT(arrived.size(), text.size());
    EXPECT_EQ(text.substr(0, arrived.size()), arrived);
    testing::internal::CaptureStderr();
    keycodes_->give_back();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(keyboard_map().syms, before.syms);
    EXPECT_EQ(said.find("without an answer"), std::string::npos) << said;
  }
}

// Answers that match no ping are no answer; a repeated one changes nothing.
TEST_F(XTestTyperTest, OddPingAnswersNeitherHangNorGarbleAndLeaveNothingBorrowed) {
  use(options({.answer_bound = 5s}));
  const KeyboardMap before = keyboard_map();
  struct Case {
    const char* answer;
    bool types;
    const char* said;
  } cases[] = {
      {"twice", true, "answered already"},
      {"stamp", false, "never sent"},
      {"window", false, "which was not pinged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TextWindow window({"--answer", c.answer}, QUILLO_FIXTURE_DIR "/key-receiver");
    ASSERT_TRUE(window.ready());
    testing::internal::CaptureStderr();
    auto typed = type(kManyDistinct);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    std::string arrived = window.sync();
    if (c.types) {
      EXPECT_TRUE(typed.ok()) << typed.error();
      EXPECT_EQ(arrived, kManyDistinct);
    } else {
      ASSERT_FALSE(typed.ok());
      EXPECT_EQ(typed.error(), kNotResponding);
      EXPECT_EQ(kManyDistinct.substr(0, arrived.size()), arrived);
    }
    window.close();
    keycodes_->give_back();
    EXPECT_EQ(keyboard_map().syms, before.syms);
  }
}

// Chromium translates a key with the map it held when it read the event; it answers pings.
TEST_F(XTestTyperTest, ChromiumTextareaGetsTextNeedingKeycodeReuseUnderUsAndDe) {
  use(options());
  std::string text;  // a browser's textarea gives Tab to the focus, not to the text
  for (char c : kManyDistinct + "\n" + kManyDistinct) text += c == '\t' ? ' ' : c;
  for (const char* layout : {"us", "de"}) {
    SCOPED_TRACE(layout);
    set_layout(layout);
    const KeyboardMap before = keyboard_map();
    ASSERT_GT(absent_from_layout(text, before), 2 * spare_keycodes(before));
    test::ChromiumPage page("<!doctype html><textarea autofocus style='width:90vw;height:90vh'></textarea>");
    ASSERT_TRUE(page.started()) << "Chromium did not start";
    ASSERT_TRUE(page.take_focus());
    auto typed = type(text);
    EXPECT_TRUE(typed.ok()) << typed.error();
    std::string value;
    test::wait_until(
        [&] {
          value = page.evaluate("document.querySelector('textarea').value").value_or("");
          return value == text;
        },
        20s, 50ms);
    EXPECT_EQ(value, text);
    keycodes_->give_back();
    EXPECT_EQ(keyboard_map().syms, before.syms);
  }
}

// The layout the user chooses while a text is typed holds for the rest of it at once, not
// from the next character the layout lacks.
TEST_F(XTestTyperTest, LayoutChosenWhileTypingHoldsForTheRestOfTheText) {
  set_layout("us");
  std::string text;
  for (int i = 0; i < 600; ++i) text += "yz";  // the keys of y and z swap under de
  TextWindow window({"--stall", "40:20"});
  ASSERT_TRUE(window.ready());
  Result<void> typed = ok();
  std::thread typing([&] { typed = type(text); });
  ASSERT_TRUE(window.typing());
  set_layout("de");
  typing.join();
  EXPECT_TRUE(typed.ok()) << typed.error();
  std::string arrived = window.sync();
  ASSERT_EQ(arrived.size(), text.size());
  EXPECT_EQ(arrived.substr(arrived.size() / 2), text.substr(text.size() / 2));
  set_layout("us");
}

// The record of a killed process, as the next start finds it.
class RecordedKeycodesTest : public XTestTyperTest {
 protected:
  fs::path record() const { return records_.path() / "borrowed-keycodes"; }
  // Types `text` in a process that is then killed, leaving its keycodes and its record.
  void kill_a_typer(const std::string& text) {
    test::PipedChild typer({QUILLO_FIXTURE_DIR "/borrowing-typer", records_.path().string(), text});
    ASSERT_EQ(typer.read_line(60s), "typed");
    ASSERT_EQ(kill(typer.pid(), SIGKILL), 0);
    ASSERT_TRUE(fs::exists(record()));
  }
};

// A server that is there but lets nobody in is no reason to forget the record.
TEST_F(RecordedKeycodesTest, AServerThatRefusesUsKeepsTheRecordUntilItLetsUsIn) {
  test::XServer full({"-maxclients", "64"});
  ASSERT_TRUE(full.started());
  Display* own = XOpenDisplay(nullptr);
  ASSERT_TRUE(own);
  const KeyboardMap before = *read_keyboard_map(own);
  kill_a_typer(kFitsTheSlots);
  std::vector<Display*> filling;
  while (Display* one = XOpenDisplay(nullptr)) filling.push_back(one);
  auto refused = restore_recorded_keycodes(records_.path());
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(fs::exists(record()));
  for (Display* one : filling) XCloseDisplay(one);
  auto restored = restore_recorded_keycodes(records_.path());
  EXPECT_TRUE(restored.ok()) << restored.error();
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(read_keyboard_map(own)->syms, before.syms);
  XCloseDisplay(own);
}

TEST_F(RecordedKeycodesTest, AServerThatIsGoneTakesTheRecordWithIt) {
  {
    test::XServer gone;
    ASSERT_TRUE(gone.started());
    kill_a_typer(kFitsTheSlots);
  }
  auto restored = restore_recorded_keycodes(records_.path());
  EXPECT_TRUE(restored.ok()) << restored.error();
  EXPECT_FALSE(fs::exists(record()));
}

// Killed between writing the record and the change reaching the server: the keycode still
// holds what it held before, which was ours too.
TEST_F(RecordedKeycodesTest, AKeycodeStillHoldingItsEarlierCharacterIsGivenBack) {
  const KeyboardMap before = keyboard_map();
  kill_a_typer(kManyDistinct);
  std::istringstream lines(test::read_file(record()));
  std::string line;
  std::getline(lines, line);  // the display
  int keycode = 0;
  Keysym earlier[2] = {0, 0};
  while (std::getline(lines, line) && !earlier[0]) {
    std::istringstream fields(line);
    Keysym now[2];
    fields >> std::dec >> keycode >> std::hex >> now[0] >> now[1] >> earlier[0] >> earlier[1];
  }
  ASSERT_NE(earlier[0], 0u) << "no keycode was reused";
  KeySym held[2] = {earlier[0], earlier[1] ? earlier[1] : earlier[0]};
  XChangeKeyboardMapping(observer_, keycode, 2, held, 1);
  XSync(observer_, False);
  auto restored = restore_recorded_keycodes(records_.path());
  EXPECT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(keyboard_map().syms, before.syms);
}

TEST(TyperOptionsTest, AGuardUnder300MsOrABoundUnder5SIsRefused) {
  EXPECT_TRUE(TyperOptions::make({.guard = 300ms, .answer_bound = 5s}).ok());
  EXPECT_FALSE(TyperOptions::make({.guard = 299ms}).ok());
  EXPECT_FALSE(TyperOptions::make({.answer_bound = 4999ms}).ok());
}

TEST(XTestTyperSetup, FailsClearlyWithoutADisplayOrWithoutXtest) {
  auto keycodes = std::make_shared<BorrowedKeycodes>(TyperOptions{}, fs::path());
  {
    test::ScopedEnv no_display("DISPLAY", std::nullopt);
    auto typer = make_xtest_typer(keycodes);
    ASSERT_FALSE(typer.ok());
    EXPECT_EQ(typer.error(), "no X display (DISPLAY is not set)");
  }
  {
    test::ScopedEnv gone("DISPLAY", ":4711");
    auto typer = make_xtest_typer(keycodes);
    ASSERT_FALSE(typer.ok());
    EXPECT_EQ(typer.error(), "cannot open the X display :4711");
  }
  test::XServer without_xtest({"-extension", "XTEST"});
  ASSERT_TRUE(without_xtest.started());
  auto typer = make_xtest_typer(keycodes);
  ASSERT_FALSE(typer.ok());
  EXPECT_EQ(typer.error(), "the X server has no XTEST extension");
}

}  // namespace
}  // namespace quillo::platform
