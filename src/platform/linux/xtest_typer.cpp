#include "platform/linux/xtest_typer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unicode/utf8.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quillo::platform {

namespace {

struct Key {
  KeyCode keycode;
  bool shift;
};

// The keys of one stretch of text, and the spare keycodes it needs mapped meanwhile.
struct Batch {
  std::vector<std::pair<KeyCode, KeySym>> remaps;
  std::vector<Key> keys;
};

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
      out.push_back(sym);
    }
  }
  return out;
}

// What a keysym produces, so that a layout's own keysym for a character (such as
// EuroSign) matches the one we would choose.
char32_t produced(KeySym sym) { return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym)); }

class XTestTyper : public Typer {
 public:
  XTestTyper(Display* display, TyperOptions options) : display_(display), options_(options) {}
  ~XTestTyper() override { XCloseDisplay(display_); }

  Result<void> type_text(std::string_view text) override {
    std::vector<KeySym> syms = keysyms_of(text);
    if (syms.empty()) return ok();
    if (auto loaded = load_layout(); !loaded) return loaded;
    auto batches = plan(syms);
    if (!batches) return Error{batches.error()};

    release_held_modifiers();
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    // A locked Caps Lock or another group would change what the keys produce.
    if (state.locked_mods & LockMask) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
    if (state.locked_group != 0) XkbLockGroup(display_, XkbUseCoreKbd, 0);

    std::vector<KeyCode> remapped;
    for (const auto& batch : *batches) {
      if (!batch.remaps.empty()) {
        for (auto [keycode, sym] : batch.remaps) {
          KeySym both[2] = {sym, sym};
          XChangeKeyboardMapping(display_, keycode, 2, both, 1);
          remapped.push_back(keycode);
        }
        XSync(display_, False);
        pause();  // clients read the new map before the keys arrive
      }
      for (const auto& key : batch.keys) {
        if (key.shift) XTestFakeKeyEvent(display_, shift_, True, CurrentTime);
        XTestFakeKeyEvent(display_, key.keycode, True, CurrentTime);
        XTestFakeKeyEvent(display_, key.keycode, False, CurrentTime);
        if (key.shift) XTestFakeKeyEvent(display_, shift_, False, CurrentTime);
      }
      XSync(display_, False);
      if (!batch.remaps.empty()) pause();  // clients read the keys before the map changes again
    }

    for (KeyCode keycode : remapped) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display_, keycode, 2, none, 1);
    }
    if (state.locked_group != 0) XkbLockGroup(display_, XkbUseCoreKbd, state.locked_group);
    if (state.locked_mods & LockMask) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
    XSync(display_, False);
    return ok();
  }

 private:
  void pause() const { std::this_thread::sleep_for(options_.remap_pause); }

  Result<void> load_layout() {
    on_layout_.clear();
    spares_.clear();
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display_, &min, &max);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
    if (!map) return make_error("cannot read the keyboard map");
    auto at = [&](int keycode, int column) { return map[(keycode - min) * per + column]; };
    // The first level wins over the second, so no Shift is pressed where none is needed.
    for (int level = 0; level < std::min(per, 2); ++level) {
      for (int keycode = min; keycode <= max; ++keycode) {
        KeySym sym = at(keycode, level);
        if (sym == NoSymbol || IsKeypadKey(sym)) continue;  // keypad keys depend on Num Lock
        char32_t c = produced(sym);
        if (c != 0) on_layout_.try_emplace(c, Key{static_cast<KeyCode>(keycode), level == 1});
      }
    }
    for (int keycode = min; keycode <= max; ++keycode) {
      bool empty = true;
      for (int column = 0; column < per && empty; ++column) empty = at(keycode, column) == NoSymbol;
      if (empty) spares_.push_back(static_cast<KeyCode>(keycode));
    }
    XFree(map);
    shift_ = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift_ == 0) shift_ = XKeysymToKeycode(display_, XK_Shift_R);
    return ok();
  }

  Result<std::vector<Batch>> plan(const std::vector<KeySym>& syms) const {
    std::vector<Batch> batches(1);
    std::unordered_map<KeySym, KeyCode> mapped;  // in the current batch
    for (KeySym sym : syms) {
      char32_t c = produced(sym);
      auto own = on_layout_.find(c);
      if (own != on_layout_.end() && (!own->second.shift || shift_ != 0)) {
        batches.back().keys.push_back(own->second);
        continue;
      }
      if (spares_.empty()) return make_error("the keyboard map has no free keycode for characters it lacks");
      auto it = mapped.find(sym);
      if (it == mapped.end()) {
        if (batches.back().remaps.size() == spares_.size()) {
          batches.emplace_back();
          mapped.clear();
        }
        KeyCode spare = spares_[batches.back().remaps.size()];
        batches.back().remaps.emplace_back(spare, sym);
        it = mapped.emplace(sym, spare).first;
      }
      batches.back().keys.push_back(Key{it->second, false});
    }
    return batches;
  }

  // Modifiers still held from the shortcut would turn the typed keys into other characters
  // or into commands.
  void release_held_modifiers() {
    char pressed[32];
    XQueryKeymap(display_, pressed);
    XModifierKeymap* modifiers = XGetModifierMapping(display_);
    if (!modifiers) return;
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
      KeyCode keycode = modifiers->modifiermap[i];
      if (keycode != 0 && (pressed[keycode / 8] & (1 << (keycode % 8)))) {
        XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
      }
    }
    XFreeModifiermap(modifiers);
  }

  Display* display_;
  TyperOptions options_;
  std::unordered_map<char32_t, Key> on_layout_;
  std::vector<KeyCode> spares_;
  KeyCode shift_ = 0;
};

}  // namespace

Result<std::unique_ptr<Typer>> make_xtest_typer(TyperOptions options) {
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
  return std::unique_ptr<Typer>(std::make_unique<XTestTyper>(display, options));
}

}  // namespace quillo::platform
