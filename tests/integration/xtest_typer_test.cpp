// The XTest typer against a real X server and GTK text views of the test's own.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "platform/linux/borrowed_keycodes.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/xtest_typer.h"
#include "platform/unique_fd.h"
#include "support/desktop/chromium_page.h"
#include "support/wait.h"
#include "support/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unicode/utf8.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include "keyboard_grabber.h"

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
  // How often its text field has lost the focus (-1 when it does not say).
  int focus_outs() {
    if (!child_->write_line("focus-outs")) return -1;
    while (auto line = child_->read_line(30s)) {
      if (line->rfind("focus-outs ", 0) == 0) return std::stoi(line->substr(11));
    }
    return -1;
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
  // Alt, then Q 100 ms later, both held for 200 ms; the lengths of a hand's press, not waits
  // for anything.
  void press_slowly(Display* user) {
    XTestFakeKeyEvent(user, alt_, True, CurrentTime);
    XSync(user, False);
    std::this_thread::sleep_for(100ms);
    XTestFakeKeyEvent(user, key_, True, CurrentTime);
    XSync(user, False);
    std::this_thread::sleep_for(200ms);
    XTestFakeKeyEvent(user, key_, False, CurrentTime);
    XSync(user, False);
    std::this_thread::sleep_for(50ms);
    XTestFakeKeyEvent(user, alt_, False, CurrentTime);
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

// A window manager as far as the typer meets one: it maps what clients ask to map and pings
// every window it manages that lists _NET_WM_PING, with timestamps of its own, all the time;
// the answers reach the root as the typer's do. On XCB: a ping to a window that just went
// is an error event, not the end of the process.
class PingingWindowManager {
 public:
  PingingWindowManager() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    wm_protocols_ = atom("WM_PROTOCOLS");
    ping_ = atom("_NET_WM_PING");
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    auto* error = xcb_request_check(connection_,
                                    xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
    ready_ = error == nullptr;
    std::free(error);
    if (ready_) thread_ = std::thread([this] { run(); });
  }
  ~PingingWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(connection_);
  }
  bool ready() const { return ready_; }
  // Pings answered so far.
  int answers() const { return answers_; }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
  }

  bool lists_ping(xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, wm_protocols_, XCB_ATOM_ATOM, 0, 64), nullptr);
    bool listed = false;
    if (reply && reply->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      int count = xcb_get_property_value_length(reply) / 4;
      listed = std::find(atoms, atoms + count, ping_) != atoms + count;
    }
    std::free(reply);
    return listed;
  }

  void run() {
    std::vector<xcb_window_t> managed;
    uint32_t stamp = 0x4000'0000;
    while (!stop_) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        switch (event->response_type & 0x7f) {
          case XCB_MAP_REQUEST: {
            xcb_window_t window = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
            xcb_map_window(connection_, window);
            if (lists_ping(window)) managed.push_back(window);
            break;
          }
          case XCB_CONFIGURE_REQUEST: {
            auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
            uint32_t values[4] = {static_cast<uint32_t>(request->x), static_cast<uint32_t>(request->y),
                                  request->width, request->height};
            xcb_configure_window(connection_, request->window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            break;
          }
          case XCB_DESTROY_NOTIFY:
            std::erase(managed, reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
          case XCB_CLIENT_MESSAGE: {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == wm_protocols_ && message->data.data32[0] == ping_) ++answers_;
            break;
          }
          default: break;  // errors of pings to windows that went, and notifications
        }
        std::free(event);
      }
      for (xcb_window_t window : managed) {
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = window;
        ping.type = wm_protocols_;
        ping.data.data32[0] = ping_;
        ping.data.data32[1] = ++stamp;
        ping.data.data32[2] = window;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
      }
      xcb_flush(connection_);
      std::this_thread::sleep_for(20ms);  // the pace of its pings, not a wait for anything
    }
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_atom_t wm_protocols_ = 0, ping_ = 0;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> answers_{0};
  std::thread thread_;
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

  // Types `text`; the run's result and what the typer wrote to stderr meanwhile.
  std::pair<Result<void>, std::string> type_listening(const std::string& text) {
    testing::internal::CaptureStderr();
    auto typed = type(text);
    return {std::move(typed), testing::internal::GetCapturedStderr()};
  }

  // Types `text` on a thread of its own, while the test acts on the desktop.
  class TypingRun {
   public:
    TypingRun(XTestTyperTest& test, std::string text)
        : thread_([this, &test, text = std::move(text)] { result_ = test.type(text); }) {}
    ~TypingRun() {
      if (thread_.joinable()) thread_.join();
    }
    TypingRun(const TypingRun&) = delete;
    TypingRun& operator=(const TypingRun&) = delete;

    Result<void> finish() {
      thread_.join();
      return result_;
    }

   private:
    Result<void> result_ = ok();
    std::thread thread_;
  };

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
    TypingRun typing(*this, text);
    EXPECT_FALSE(shortcut.took_typed_key(1s)) << "typed while the shortcut held the keyboard";
    shortcut.release(observer_);
    Result<void> typed = typing.finish();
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
  TypingRun typing(*this, text);
  EXPECT_TRUE(window.typing());
  window.close();  // the window goes while keys are still being sent
  Result<void> typed = typing.finish();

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
  TypingRun typing(*this, text);
  while (keyboard_map().syms == before.syms) std::this_thread::sleep_for(5ms);
  keycodes_->give_back();
  Result<void> typed = typing.finish();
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
    auto [typed, said] = type_listening(kManyDistinct);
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
    TypingRun typing(*this, text);
    ASSERT_TRUE(window.typing());
    ASSERT_EQ(kill(window.pid(), SIGSTOP), 0);
    if (after == After::kShortStop) {
      std::this_thread::sleep_for(2s);  // the length of the stop, not a wait for anything
      kill(window.pid(), SIGCONT);
      Result<void> typed = typing.finish();
      EXPECT_TRUE(typed.ok()) << typed.error();
      EXPECT_EQ(window.sync(), text);
      continue;
    }
    Result<void> typed = typing.finish();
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

// Answers that match no ping are no answer; a repeated one changes nothing. Answers the typer
// cannot hear (sent to the window manager alone) are none either.
TEST_F(XTestTyperTest, OddPingAnswersNeitherHangNorGarbleAndLeaveNothingBorrowed) {
  use(options({.answer_bound = 5s}));
  const KeyboardMap before = keyboard_map();
  struct Case {
    std::vector<std::string> answer;
    bool types;
    const char* said;  // the one line about it, if any
  } cases[] = {
      {{"--answer", "twice"}, true, "answered already"},
      {{"--mask", "qt"}, true, nullptr},
      {{"--answer", "stamp"}, false, nullptr},
      {{"--answer", "window"}, false, nullptr},
      {{"--mask", "redirect"}, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer[0] + " " + c.answer[1]);
    TextWindow window(c.answer, QUILLO_FIXTURE_DIR "/key-receiver");
    ASSERT_TRUE(window.ready());
    auto [typed, said] = type_listening(kManyDistinct);
    if (c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("ping"), std::string::npos) << said;
    }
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

// The toolkits users run answer pings with other event masks (Qt with StructureNotify, GTK
// with SubstructureNotify); each must be heard, or every stretch would wait the whole bound.
TEST_F(XTestTyperTest, QtGtk4AndGtk3TextFieldsGetTextNeedingKeycodeReuseUnderUsAndDe) {
  use(options());
  struct Receiver {
    const char* toolkit;
    const char* program;
  } receivers[] = {
      {"Qt 5", QUILLO_FIXTURE_DIR "/qt-text-window"},
      {"GTK 4", QUILLO_FIXTURE_DIR "/gtk4-text-window"},
      {"GTK 3", QUILLO_FIXTURE_DIR "/text-window"},
  };
  for (const char* layout : {"us", "de"}) {
    set_layout(layout);
    const KeyboardMap before = keyboard_map();
    ASSERT_GT(absent_from_layout(kManyDistinct, before), 2 * spare_keycodes(before));
    for (const auto& receiver : receivers) {
      SCOPED_TRACE(std::string(receiver.toolkit) + " under " + layout);
      TextWindow window({}, receiver.program);
      ASSERT_TRUE(window.ready());
      auto [typed, said] = type_listening(kManyDistinct);
      EXPECT_TRUE(typed.ok()) << typed.error();
      EXPECT_EQ(window.sync(), kManyDistinct);
      EXPECT_EQ(window.focus_outs(), 0);
      EXPECT_EQ(said.find("typing:"), std::string::npos) << said;
    }
    keycodes_->give_back();
    EXPECT_EQ(keyboard_map().syms, before.syms);
  }
}

// Answers to the window manager's pings reach the typer too: of the window it types into,
// and of windows it never pinged.
TEST_F(XTestTyperTest, ReceiversPingedByAWindowManagerGetTheTextAndNoLineIsWritten) {
  use(options());
  PingingWindowManager manager;
  ASSERT_TRUE(manager.ready());
  for (const char* program : {QUILLO_FIXTURE_DIR "/text-window", QUILLO_FIXTURE_DIR "/qt-text-window"}) {
    SCOPED_TRACE(program);
    TextWindow behind({}, program);
    ASSERT_TRUE(behind.ready());
    TextWindow window({}, program);
    ASSERT_TRUE(window.ready());
    testing::internal::CaptureStderr();
    int answers_before = manager.answers();
    auto typed = type(kManyDistinct + "\n" + kManyDistinct);
    int answered = manager.answers() - answers_before;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(typed.ok()) << typed.error();
    EXPECT_EQ(window.sync(), kManyDistinct + "\n" + kManyDistinct);
    EXPECT_GT(answered, 0) << "the window manager's pings went unanswered during the run";
    EXPECT_EQ(said.find("ping"), std::string::npos) << said;
  }
}

// xterm lists no _NET_WM_PING, and a ping would end it.
TEST_F(XTestTyperTest, TerminalThatAnswersNoPingIsNeverSentOneAndGetsTheText) {
  use(options());
  test::TempDir dir;
  const fs::path out = dir.path() / "typed";
  std::string text;  // a terminal's line discipline acts on no character of it
  for (char c : kManyDistinct) text += c == '\t' ? ' ' : c;
  text += "\n";
  test::PipedChild xterm({"/usr/bin/xterm", "-u8", "-e", "sh", "-c", "stty -icanon -echo; cat > " + out.string()});
  Window terminal = 0;
  ASSERT_TRUE(test::wait_until(
      [&] {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(observer_, DefaultRootWindow(observer_), &root, &parent, &children, &count)) return false;
        for (unsigned i = 0; i < count && !terminal; ++i) {
          XClassHint hint{};
          XWindowAttributes attributes{};
          if (XGetClassHint(observer_, children[i], &hint)) {
            if (std::string(hint.res_class) == "XTerm" && XGetWindowAttributes(observer_, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
              terminal = children[i];
            }
            XFree(hint.res_name);
            XFree(hint.res_class);
          }
        }
        if (children) XFree(children);
        return terminal != 0;
      },
      30s, 20ms));
  Atom* protocols = nullptr;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(observer_, terminal, &protocols, &count));
  Atom ping = XInternAtom(observer_, "_NET_WM_PING", False);
  EXPECT_EQ(std::find(protocols, protocols + count, ping), protocols + count);
  XFree(protocols);
  XSetInputFocus(observer_, terminal, RevertToParent, CurrentTime);
  XSync(observer_, False);

  auto [typed, said] = type_listening(text);
  EXPECT_TRUE(typed.ok()) << typed.error();
  EXPECT_NE(said.find("does not answer _NET_WM_PING"), std::string::npos) << said;
  std::string arrived;
  test::wait_until(
      [&] {
        arrived = fs::exists(out) ? test::read_file(out) : "";
        return arrived == text;
      },
      20s, 50ms);
  EXPECT_EQ(arrived, text);
  EXPECT_EQ(waitpid(xterm.pid(), nullptr, WNOHANG), 0) << "xterm ended";
}

// X sends every key to a client that holds the keyboard; the typer sends none while one does.
TEST_F(XTestTyperTest, KeyboardHeldByAnotherClientGetsNoKeyAndEndsTheRun) {
  use(options());
  {
    SCOPED_TRACE("held before the run");
    TextWindow window;
    ASSERT_TRUE(window.ready());
    test::KeyboardGrabber locker;
    ASSERT_TRUE(locker.grab());
    auto typed = type(kGerman);
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error(), kKeyboardHeld);
    EXPECT_EQ(locker.presses(), 0);
    locker.let_go();
    EXPECT_EQ(window.sync(), "");
  }
  {
    SCOPED_TRACE("taken during the run");
    std::string text;
    for (int i = 0; i < 4; ++i) text += kManyDistinct;
    TextWindow window({"--stall", "20:20"});
    ASSERT_TRUE(window.ready());
    test::KeyboardGrabber locker;
    TypingRun typing(*this, text);
    ASSERT_TRUE(window.typing());
    ASSERT_TRUE(locker.grab());
    Result<void> typed = typing.finish();
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error(), kKeyboardHeld);
    std::string arrived = window.sync();
    EXPECT_LT(arrived.size(), text.size());
    EXPECT_EQ(text.substr(0, arrived.size()), arrived);
    EXPECT_LE(locker.presses(), 64) << "more than the stretch in progress went to the grabbing client";
  }
  {
    SCOPED_TRACE("let go soon after the run began");
    TextWindow window;
    ASSERT_TRUE(window.ready());
    test::KeyboardGrabber switcher;
    ASSERT_TRUE(switcher.grab());
    TypingRun typing(*this, kGerman);
    std::this_thread::sleep_for(500ms);  // how long it holds the keyboard, not a wait for anything
    EXPECT_EQ(switcher.presses(), 0);
    switcher.let_go();
    Result<void> typed = typing.finish();
    EXPECT_TRUE(typed.ok()) << typed.error();
    EXPECT_EQ(window.sync(), kGerman);
    EXPECT_EQ(switcher.presses(), 0);
  }
}

// The user presses the dictation shortcut while a text is typed: its owner holds the keyboard
// from the press to the release, and the typer waits for it.
TEST_F(XTestTyperTest, ShortcutPressedDuringARunLeavesTheTextExact) {
  use(options());
  GrabbedShortcut shortcut;
  ASSERT_TRUE(shortcut.ready());
  std::string text;
  for (int i = 0; i < 4; ++i) text += kManyDistinct;
  TextWindow window;
  ASSERT_TRUE(window.ready());
  TypingRun typing(*this, text);
  ASSERT_TRUE(window.typing());
  // As a hand does it: the modifier some time before the key, and let go after it.
  shortcut.press_slowly(observer_);
  Result<void> typed = typing.finish();
  EXPECT_TRUE(typed.ok()) << typed.error();
  EXPECT_EQ(window.sync(), text);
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
  TypingRun typing(*this, text);
  ASSERT_TRUE(window.typing());
  set_layout("de");
  Result<void> typed = typing.finish();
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

// A display of its own that passes a client's connection on to the test's server and cuts it
// when the client asks to change the keyboard map, before the server sees that request: the
// change is never confirmed. It takes a free display number as X servers do (the lock file
// keeps the other servers off it).
class CuttingRelay {
 public:
  explicit CuttingRelay(std::string server) : server_(std::move(server)) {
    for (int number = 300; number < 400 && listener_ < 0; ++number) {
      std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      std::string pid = std::to_string(getpid()) + "\n";
      (void)!::write(fd, pid.data(), pid.size());
      ::close(fd);
      sockaddr_un address = socket_address(number);
      int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener, 1) == 0) {
        listener_ = listener;
        lock_ = lock;
        display_ = ":" + std::to_string(number);
        path_ = address.sun_path;
      } else {
        ::close(listener);
        ::unlink(lock.c_str());
      }
    }
    if (listener_ >= 0) thread_ = std::thread([this] { relay(); });
  }
  ~CuttingRelay() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!lock_.empty()) ::unlink(lock_.c_str());
  }
  const std::string& display() const { return display_; }
  bool cut() const { return cut_; }

 private:
  static sockaddr_un socket_address(int number) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
    return address;
  }

  void relay() {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 60'000) <= 0) return;
    UniqueFd client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = socket_address(std::stoi(server_.substr(server_.rfind(':') + 1)));
    if (client.get() < 0 || ::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    std::string requests;  // what the client sent, not yet passed on
    bool set_up = false;
    for (;;) {
      pollfd fds[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
      if (::poll(fds, 2, 60'000) <= 0) return;
      char chunk[4096];
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        ssize_t got = ::read(server.get(), chunk, sizeof chunk);
        if (got <= 0 || ::write(client.get(), chunk, static_cast<std::size_t>(got)) != got) return;
      }
      if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
      ssize_t got = ::read(client.get(), chunk, sizeof chunk);
      if (got <= 0) return;
      requests.append(chunk, static_cast<std::size_t>(got));
      // Whole messages only: the set-up (12 bytes and the padded authorization), then requests
      // (opcode, length in 4-byte units at bytes 2 and 3, little-endian from this machine).
      for (;;) {
        auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(uint8_t(requests[at]) | uint8_t(requests[at + 1]) << 8); };
        std::size_t length = 0;
        if (!set_up) {
          if (requests.size() < 12) break;
          length = 12 + (u16(6) + 3) / 4 * 4 + (u16(8) + 3) / 4 * 4;
        } else {
          if (requests.size() < 4) break;
          length = u16(2) * 4;
          if (length == 0) break;  // no big request here
          if (uint8_t(requests[0]) == 100) {  // ChangeKeyboardMapping
            cut_ = true;
            return;
          }
        }
        if (requests.size() < length) break;
        if (::write(server.get(), requests.data(), length) != static_cast<ssize_t>(length)) return;
        requests.erase(0, length);
        set_up = true;
      }
    }
  }

  std::string server_, display_, path_, lock_;
  int listener_ = -1;
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

// Giving back at the start is confirmed by the server, or the record stays for the next start.
TEST_F(RecordedKeycodesTest, ARestoreTheServerDoesNotConfirmKeepsTheRecord) {
  const KeyboardMap before = keyboard_map();
  kill_a_typer(kFitsTheSlots);
  const std::string recorded = test::read_file(record());
  CuttingRelay relay(x_.display());
  ASSERT_FALSE(relay.display().empty()) << "no free display number for the relay";
  std::string through_relay = "display " + relay.display() + recorded.substr(recorded.find('\n'));
  {
    std::ofstream out(record(), std::ios::trunc);
    out << through_relay;
  }
  auto restored = restore_recorded_keycodes(records_.path());
  EXPECT_TRUE(relay.cut());
  EXPECT_FALSE(restored.ok());
  ASSERT_TRUE(fs::exists(record()));
  EXPECT_EQ(test::read_file(record()), through_relay);
  EXPECT_NE(keyboard_map().syms, before.syms);
  // Once the server takes it, the record goes.
  {
    std::ofstream out(record(), std::ios::trunc);
    out << recorded;
  }
  restored = restore_recorded_keycodes(records_.path());
  EXPECT_TRUE(restored.ok()) << restored.error();
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(keyboard_map().syms, before.syms);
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
