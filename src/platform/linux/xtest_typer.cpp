#include "platform/linux/xtest_typer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unicode/utf8.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quillo::platform {

namespace {

using Clock = std::chrono::steady_clock;
// How long a user may keep the shortcut's key down before typing starts regardless.
constexpr auto kHeldKeyWait = std::chrono::seconds(5);
constexpr auto kHeldKeyPoll = std::chrono::milliseconds(10);
// How long another client's keyboard grab may last before the run gives up: a shortcut being
// pressed or a window switcher ends within it, a screen locker or an open menu does not.
constexpr auto kGrabWait = std::chrono::seconds(3);

// The keysyms to type, one per character kept.
std::vector<KeySym> keysyms_of(std::string_view text) {
  std::vector<KeySym> out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (c == '\n') {
      out.push_back(XK_Return);
    } else if (c == '\t') {
      out.push_back(XK_Tab);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      continue;  // control characters would act as keys (Escape, Backspace, ...), not text
    } else if (xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<uint32_t>(c)); sym != XKB_KEY_NoSymbol) {
      // Beyond Latin-1 the keysym that names the code point: receivers know all of those,
      // not every legacy keysym (GTK has none for U+2030 PER MILLE SIGN).
      out.push_back(c > 0xFF ? 0x01000000 | static_cast<KeySym>(c) : sym);
    }
  }
  return out;
}

// What a keysym produces, so that a layout's own keysym for a character (such as
// EuroSign) matches the one we would choose.
char32_t produced(KeySym sym) { return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym)); }

// Characters per stretch: the receiver is pinged after each, and the typer stays a few
// stretches ahead of it at most.
constexpr std::size_t kStretch = 64;

class XTestTyper : public Typer {
 public:
  XTestTyper(Display* display, std::shared_ptr<BorrowedKeycodes> keycodes)
      : display_(display), keycodes_(std::move(keycodes)) {
    // Never mapped: a grab on it cannot succeed, so asking for one takes nothing from the
    // focused window and sends it no focus event.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    probe_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWOverrideRedirect, &attributes);
  }
  ~XTestTyper() override { XCloseDisplay(display_); }

  Result<void> type_text(std::string_view text) override {
    std::vector<KeySym> syms = keysyms_of(text);
    if (syms.empty()) return ok();
    BorrowedKeycodes::Lease lease(*keycodes_, display_);
    if (!lease.usable()) return lease.usable();
    load_layout(lease);

    if (!wait_for_keys_up(lease, false)) return make_error(kTypingStopped);
    release_held_keys();  // the shortcut's modifiers
    if (auto free = wait_for_keyboard(lease); !free) return free;
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    // A locked Caps Lock or another group would change what the keys produce.
    if (state.locked_mods & LockMask) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
    if (state.locked_group != 0) XkbLockGroup(display_, XkbUseCoreKbd, 0);

    auto typed = send(syms, lease);

    if (state.locked_group != 0) XkbLockGroup(display_, XkbUseCoreKbd, state.locked_group);
    if (state.locked_mods & LockMask) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
    return typed;
  }

 private:
  // The text in stretches: the characters the layout lacks in each are put on borrowed
  // keycodes at once, and one answer of the receiver covers them all.
  Result<void> send(const std::vector<KeySym>& syms, BorrowedKeycodes::Lease& lease) {
    std::unordered_map<KeySym, std::vector<std::size_t>> uses;
    for (std::size_t i = 0; i < syms.size(); ++i) uses[syms[i]].push_back(i);
    std::size_t end = 0;
    auto next_use = [&](Keysym sym) {
      auto it = uses.find(sym);
      if (it == uses.end()) return std::numeric_limits<std::size_t>::max();
      auto after = std::lower_bound(it->second.begin(), it->second.end(), end);
      return after == it->second.end() ? std::numeric_limits<std::size_t>::max() : *after;
    };
    for (std::size_t begin = 0; begin < syms.size(); begin = end) {
      if (lease.stopping()) return make_error(kTypingStopped);
      std::set<Keysym> absent;
      const std::size_t slots = lease.slots();
      for (end = begin; end < syms.size() && end - begin < kStretch; ++end) {
        if (on_layout(syms[end])) continue;
        if (!absent.count(syms[end]) && absent.size() == slots) break;
        absent.insert(syms[end]);
      }
      if (end == begin) return make_error("the keyboard map has no free keycode for characters it lacks");
      if (auto ready = lease.prepare(absent, next_use); !ready) return ready;
      if (begin > 0 && !wait_for_keys_up(lease, true)) return make_error(kTypingStopped);
      if (auto free = wait_for_keyboard(lease); !free) return free;
      for (std::size_t i = begin; i < end; ++i) {
        if (lease.stopping()) return make_error(kTypingStopped);
        if (layout_changed(lease)) {
          // Another layout was chosen meanwhile: its keys from now on; a character it lacks
          // now waits for the next stretch.
          end = i;
          break;
        }
        if (auto own = on_layout(syms[i])) {
          press(*own);
        } else if (Key key = lease.key_of(syms[i]); key.keycode != 0) {
          press(key);
          lease.used(key);
        } else {
          end = i;
          break;
        }
      }
      if (auto answered = lease.end_stretch(); !answered) return answered;
    }
    return ok();
  }

  // The server tells every client of a changed map; ours are told too, and are no change.
  // Looked for without flushing, so that keys still go out in batches.
  bool layout_changed(BorrowedKeycodes::Lease& lease) {
    if (XEventsQueued(display_, QueuedAfterReading) == 0) return false;
    XEvent event;
    bool notified = false;
    while (XCheckTypedEvent(display_, MappingNotify, &event)) notified |= event.xmapping.request != MappingPointer;
    if (!notified || !lease.foreign_map_change()) return false;
    load_layout(lease);
    return true;
  }

  std::optional<Key> on_layout(KeySym sym) const {
    auto own = on_layout_.find(produced(sym));
    if (own == on_layout_.end() || (own->second.shift && shift_ == 0)) return std::nullopt;
    return own->second;
  }

  void press(Key key) {
    if (key.shift) XTestFakeKeyEvent(display_, shift_, True, CurrentTime);
    XTestFakeKeyEvent(display_, key.keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, key.keycode, False, CurrentTime);
    if (key.shift) XTestFakeKeyEvent(display_, shift_, False, CurrentTime);
  }

  // The characters on the first two levels of the layout's own keys.
  void load_layout(const BorrowedKeycodes::Lease& lease) {
    const KeyboardMap& map = lease.map();
    on_layout_.clear();
    // The first level wins over the second, so no Shift is pressed where none is needed.
    for (int level = 0; level < std::min(map.per, 2); ++level) {
      for (int keycode = map.min; keycode <= map.max; ++keycode) {
        KeySym sym = map.at(keycode, level);
        // Keypad keys depend on Num Lock.
        if (sym == NoSymbol || IsKeypadKey(sym) || lease.is_borrowed(keycode)) continue;
        char32_t c = produced(sym);
        if (c != 0) on_layout_.try_emplace(c, Key{static_cast<KeyCode>(keycode), level == 1});
      }
    }
    shift_ = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift_ == 0) shift_ = XKeysymToKeycode(display_, XK_Shift_R);
  }

  // The keys that are down, and which of them are modifiers.
  struct HeldKeys {
    std::vector<KeyCode> modifiers, others;
  };
  HeldKeys held_keys() {
    char pressed[32];
    XQueryKeymap(display_, pressed);
    std::vector<bool> is_modifier(256, false);
    if (XModifierKeymap* modifiers = XGetModifierMapping(display_)) {
      for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) is_modifier[modifiers->modifiermap[i]] = true;
      XFreeModifiermap(modifiers);
    }
    HeldKeys held;
    for (int keycode = 1; keycode < 256; ++keycode) {
      if (pressed[keycode / 8] & (1 << (keycode % 8))) {
        (is_modifier[keycode] ? held.modifiers : held.others).push_back(static_cast<KeyCode>(keycode));
      }
    }
    return held;
  }

  // Waits, at most kHeldKeyWait, until no key is down (with `modifiers_too`, no modifier
  // either); a key still down then is stuck (its client went away) and is released. False
  // when the application is closing.
  //   Before the first key: the key of the shortcut that ended the recording may still be
  //   down, and while it is, the shortcut's owner holds the keyboard grab that its press
  //   began, so the server would send it every key we type instead of the focused window.
  //   Between two stretches none of our keys is down: a key that is, the user pressed
  //   meanwhile (the shortcut's modifier before its key, say), and it would change what ours
  //   produce.
  bool wait_for_keys_up(const BorrowedKeycodes::Lease& lease, bool modifiers_too) {
    for (auto deadline = Clock::now() + kHeldKeyWait; Clock::now() < deadline;) {
      HeldKeys held = held_keys();
      if (held.others.empty() && (held.modifiers.empty() || !modifiers_too)) return true;
      if (lease.stopping()) return false;
      std::this_thread::sleep_for(kHeldKeyPoll);
    }
    release_held_keys();
    return true;
  }

  // Whether another client holds the keyboard: the server answers AlreadyGrabbed (or Frozen)
  // then, and NotViewable for our unmapped window otherwise.
  bool keyboard_held_elsewhere() {
    int status = XGrabKeyboard(display_, probe_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);  // a server that maps nothing in
    return status == AlreadyGrabbed || status == GrabFrozen;
  }

  // While another client holds the keyboard, the server sends it every key we type. A grab
  // that ends soon is waited out.
  Result<void> wait_for_keyboard(const BorrowedKeycodes::Lease& lease) {
    for (auto deadline = Clock::now() + kGrabWait; keyboard_held_elsewhere();) {
      if (lease.stopping()) return make_error(kTypingStopped);
      if (Clock::now() >= deadline) return make_error(kKeyboardHeld);
      std::this_thread::sleep_for(kHeldKeyPoll);
    }
    return ok();
  }

  // Modifiers still held from the shortcut would turn the typed keys into other characters
  // or into commands; a key still down after the wait is stuck (its client went away).
  void release_held_keys() {
    HeldKeys held = held_keys();
    for (const auto* keys : {&held.modifiers, &held.others}) {
      for (KeyCode keycode : *keys) XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    }
  }

  Display* display_;
  Window probe_;
  std::shared_ptr<BorrowedKeycodes> keycodes_;
  std::unordered_map<char32_t, Key> on_layout_;
  KeyCode shift_ = 0;
};

}  // namespace

Result<std::unique_ptr<Typer>> make_xtest_typer(std::shared_ptr<BorrowedKeycodes> keycodes) {
  const char* name = std::getenv("DISPLAY");
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    if (!name || !*name) return make_error("no X display (DISPLAY is not set)");
    return make_error(std::string("cannot open the X display ") + name);
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return make_error("the X server has no XTEST extension");
  }
  return std::unique_ptr<Typer>(std::make_unique<XTestTyper>(display, std::move(keycodes)));
}

}  // namespace quillo::platform
