// The X11 hot-key layer on a private X server: grabs by physical key, the lock variants,
// auto-repeat, a combination that another client holds, and releasing the grabs.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/gtk/x11_hotkeys.h"
#include "support/child_process.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop_session.h"

// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// clang-format on

namespace quillo::test {
namespace {

using namespace std::chrono_literals;
using shell::ParsedShortcut;
using shell::ShortcutState;

DesktopSession* desktop = nullptr;

// GTK connects to one display per process: one private desktop for every test here.
class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    desktop = new DesktopSession();
    desktop->apply_to_this_process();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open " << desktop->display();
  }
  void TearDown() override {
    delete desktop;
    desktop = nullptr;
  }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

struct Seen {
  ParsedShortcut shortcut;
  ShortcutState state;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << shell::describe(seen.shortcut) << (seen.state == ShortcutState::kPressed ? " pressed" : " released");
}

const ParsedShortcut kAltQ{shell::kAlt, "KeyQ"};
const ParsedShortcut kAltW{shell::kAlt, "KeyW"};

// Runs a program to its end while the main loop keeps turning.
void run(const std::vector<std::string>& argv) {
  ChildProcess child(argv, desktop->environment(), desktop->dir().path() / "command.log");
  std::optional<int> status;
  ASSERT_TRUE(pump_until([&] { return (status = child.wait_for_exit(0ms)).has_value(); }, 20s)) << argv[0];
  ASSERT_EQ(status, 0) << child.output();
}

class X11HotkeysTest : public ::testing::Test {
 protected:
  X11HotkeysTest()
      : hotkeys_(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()),
                 [this](const ParsedShortcut& shortcut, ShortcutState state) {
                   seen_.push_back({shortcut, state});
                 }) {}

  void SetUp() override {
    auto started = hotkeys_.start();
    ASSERT_TRUE(started.ok()) << started.error();
  }

  // Presses the keys, then `marker` (registered for the purpose), and waits for it, so that
  // every event from before it has been delivered; returns what came before the marker.
  std::vector<Seen> events_before(const std::string& keys, const ParsedShortcut& marker = kAltW) {
    return events_after({"key", keys}, marker);
  }
  std::vector<Seen> events_after(std::vector<std::string> xdotool, const ParsedShortcut& marker = kAltW) {
    xdotool.insert(xdotool.begin(), "/usr/bin/xdotool");
    run(xdotool);
    run({"/usr/bin/xdotool", "key", "alt+w"});
    EXPECT_TRUE(pump_until(
        [&] {
          return !seen_.empty() && seen_.back() == Seen{marker, ShortcutState::kReleased};
        },
        10s));
    std::vector<Seen> before(seen_.begin(), seen_.end() - std::min<std::size_t>(2, seen_.size()));
    seen_.clear();
    return before;
  }

  void set_locks(unsigned locked) {
    Display* own = XOpenDisplay(desktop->display().c_str());
    ASSERT_NE(own, nullptr);
    unsigned num_lock = XkbKeysymToModifiers(own, XK_Num_Lock);
    unsigned mask = (locked & kNumLock ? num_lock : 0) | (locked & kCapsLock ? LockMask : 0);
    XkbLockModifiers(own, XkbUseCoreKbd, num_lock | LockMask, mask);
    XSync(own, False);
    XkbStateRec state;
    XkbGetState(own, XkbUseCoreKbd, &state);
    EXPECT_EQ(state.locked_mods & (num_lock | LockMask), mask);
    XCloseDisplay(own);
  }
  static constexpr unsigned kNumLock = 1, kCapsLock = 2;

  void TearDown() override { set_locks(0); }

  shell::X11Hotkeys hotkeys_;
  std::vector<Seen> seen_;
};

TEST_F(X11HotkeysTest, OnePressAndOneReleaseInEveryLockState) {
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltQ).ok());
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltW).ok());
  struct Case {
    const char* name;
    unsigned locks;
  };
  for (auto [name, locks] : {Case{"no lock", 0}, Case{"NumLock", kNumLock}, Case{"CapsLock", kCapsLock},
                             Case{"NumLock and CapsLock", kNumLock | kCapsLock}}) {
    SCOPED_TRACE(name);
    set_locks(locks);
    EXPECT_EQ(events_before("alt+q"),
              (std::vector<Seen>{{kAltQ, ShortcutState::kPressed}, {kAltQ, ShortcutState::kReleased}}));
  }
}

TEST_F(X11HotkeysTest, OtherModifiersAndKeysAreNotTheShortcut) {
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltQ).ok());
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltW).ok());
  for (const char* keys : {"q", "ctrl+alt+q", "alt+shift+q", "super+q", "alt+a"}) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(events_before(keys), std::vector<Seen>{});
  }
}

TEST_F(X11HotkeysTest, EachModifierFromTheModifierMap) {
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltW).ok());
  struct Case {
    ParsedShortcut shortcut;
    const char* keys;
  };
  for (auto [shortcut, keys] :
       {Case{{shell::kSuper, "Digit7"}, "super+7"}, Case{{shell::kControl | shell::kShift, "F5"}, "ctrl+shift+F5"},
        Case{{shell::kAlt | shell::kSuper, "Space"}, "alt+super+space"},
        Case{{shell::kControl, "Enter"}, "ctrl+Return"}}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(hotkeys_.register_hotkey(shortcut).ok());
    EXPECT_EQ(events_before(keys),
              (std::vector<Seen>{{shortcut, ShortcutState::kPressed}, {shortcut, ShortcutState::kReleased}}));
  }
}

TEST_F(X11HotkeysTest, HeldKeyGivesOnePress) {
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltQ).ok());
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltW).ok());
  // A quick repeat, so that a one-second hold repeats many times.
  run({"/usr/bin/xset", "r", "rate", "200", "40"});
  EXPECT_EQ(events_after({"keydown", "alt+q", "sleep", "1", "keyup", "q", "keyup", "alt"}),
            (std::vector<Seen>{{kAltQ, ShortcutState::kPressed}, {kAltQ, ShortcutState::kReleased}}));
}

TEST_F(X11HotkeysTest, ReleaseAfterTheModifierIsStillReported) {
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltQ).ok());
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltW).ok());
  EXPECT_EQ(events_after({"keydown", "alt+q", "keyup", "alt", "keyup", "q"}),
            (std::vector<Seen>{{kAltQ, ShortcutState::kPressed}, {kAltQ, ShortcutState::kReleased}}));
}

TEST_F(X11HotkeysTest, PhysicalKeyWhateverTheLayout) {
  ASSERT_TRUE(hotkeys_.register_hotkey({shell::kAlt, "KeyY"}).ok());
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltW).ok());
  // On a German layout the key in the Y position gives "z".
  run({"/usr/bin/setxkbmap", "de"});
  auto seen = events_before("alt+z");
  run({"/usr/bin/setxkbmap", "us"});
  EXPECT_EQ(seen, (std::vector<Seen>{{{shell::kAlt, "KeyY"}, ShortcutState::kPressed},
                                     {{shell::kAlt, "KeyY"}, ShortcutState::kReleased}}));
}

TEST_F(X11HotkeysTest, CombinationHeldByAnotherClientIsARegistrationError) {
  Display* other = XOpenDisplay(desktop->display().c_str());
  ASSERT_NE(other, nullptr);
  unsigned alt = XkbKeysymToModifiers(other, XK_Alt_L);
  XGrabKey(other, XKeysymToKeycode(other, XK_q), alt, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  auto refused = hotkeys_.register_hotkey(kAltQ);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "shortcut Alt+KeyQ is already taken by another application");

  // Nothing of the refused combination stays grabbed: once the other client lets go, it
  // registers and fires.
  XCloseDisplay(other);
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltQ).ok());
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltW).ok());
  EXPECT_EQ(events_before("alt+q"),
            (std::vector<Seen>{{kAltQ, ShortcutState::kPressed}, {kAltQ, ShortcutState::kReleased}}));
}

TEST_F(X11HotkeysTest, RefusesTwiceTheSameCombination) {
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltQ).ok());
  auto twice = hotkeys_.register_hotkey(kAltQ);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "shortcut Alt+KeyQ is already registered");
}

TEST_F(X11HotkeysTest, UnregisterAllStopsEvents) {
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltQ).ok());
  ASSERT_TRUE(hotkeys_.unregister_all().ok());
  // The marker comes back alone; alt+q goes to whoever has the focus again.
  ASSERT_TRUE(hotkeys_.register_hotkey(kAltW).ok());
  EXPECT_EQ(events_before("alt+q"), std::vector<Seen>{});

  // Another client can now take the combination that was released.
  Display* other = XOpenDisplay(desktop->display().c_str());
  ASSERT_NE(other, nullptr);
  unsigned alt = XkbKeysymToModifiers(other, XK_Alt_L);
  static int other_error = 0;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) -> int {
    other_error = error->error_code;
    return 0;
  });
  XGrabKey(other, XKeysymToKeycode(other, XK_q), alt, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  XSetErrorHandler(previous);
  XCloseDisplay(other);
  EXPECT_EQ(other_error, 0) << "the other client could not grab the released combination";
}

}  // namespace
}  // namespace quillo::test
