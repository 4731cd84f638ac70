#include "shell/gtk/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

#include "shell/gtk/x11_keycodes.h"

namespace quillo::shell {

namespace {

// Which ModN bits the keyboard map gives Alt, Super and NumLock (Shift, Control and CapsLock have fixed bits).
struct ModifierMasks {
  unsigned alt = 0;
  unsigned super = 0;
  unsigned num_lock = 0;
};

ModifierMasks read_modifier_masks(Display* display) {
  ModifierMasks masks;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return masks;
  for (int index = Mod1MapIndex; index <= Mod5MapIndex; ++index) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      KeyCode keycode = map->modifiermap[index * map->max_keypermod + k];
      if (keycode == 0) continue;
      for (unsigned level = 0; level < 4; ++level) {
        KeySym sym = XkbKeycodeToKeysym(display, keycode, 0, level);
        unsigned bit = 1u << index;
        if (sym == XK_Alt_L || sym == XK_Alt_R) masks.alt |= bit;
        if (sym == XK_Super_L || sym == XK_Super_R) masks.super |= bit;
        if (sym == XK_Num_Lock) masks.num_lock |= bit;
      }
    }
  }
  XFreeModifiermap(map);
  return masks;
}

}  // namespace

struct X11Hotkeys::Impl {
  struct Grab {
    ParsedShortcut shortcut;
    unsigned keycode;
    unsigned mask;                  // the combination's own modifier bits
    unsigned relevant;              // the bits an event is compared on
    std::vector<unsigned> grabbed;  // mask variants held with the server
    bool down = false;
  };

  Display* display;
  Window root;
  std::function<void(const ParsedShortcut&, ShortcutState)> on_event;
  bool filtering = false;
  std::vector<Grab> grabs;

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self) {
    return static_cast<Impl*>(self)->on_x_event(*static_cast<XEvent*>(native));
  }

  GdkFilterReturn on_x_event(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event.xkey;
    for (auto& grab : grabs) {
      if (grab.keycode != key.keycode) continue;
      if (event.type == KeyPress) {
        if ((key.state & grab.relevant) != grab.mask) continue;
        // A held key repeats its press (with detectable auto-repeat, no release between).
        if (grab.down) return GDK_FILTER_REMOVE;
        grab.down = true;
      } else {
        // The modifiers may already be up when the key is released: the press decides.
        if (!grab.down) continue;
        grab.down = false;
      }
      // The handler may look at or change the table: hand it a copy.
      ParsedShortcut shortcut = grab.shortcut;
      if (on_event) on_event(shortcut, event.type == KeyPress ? ShortcutState::kPressed : ShortcutState::kReleased);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  void ungrab(const Grab& grab) {
    for (unsigned variant : grab.grabbed) XUngrabKey(display, static_cast<int>(grab.keycode), variant, root);
  }
};

X11Hotkeys::X11Hotkeys(void* xlib_display, std::function<void(const ParsedShortcut&, ShortcutState)> on_event)
    : impl_(std::make_unique<Impl>()) {
  impl_->display = static_cast<Display*>(xlib_display);
  impl_->root = impl_->display ? DefaultRootWindow(impl_->display) : 0;
  impl_->on_event = std::move(on_event);
}

X11Hotkeys::~X11Hotkeys() {
  if (!impl_->display) return;
  (void)unregister_all();
  if (impl_->filtering) gdk_window_remove_filter(gdk_get_default_root_window(), &Impl::filter, impl_.get());
}

Result<void> X11Hotkeys::start() {
  if (!impl_->display) return make_error("global shortcuts need an X display");
  if (impl_->filtering) return ok();
  Bool supported = False;
  XkbSetDetectableAutoRepeat(impl_->display, True, &supported);
  if (!supported) return make_error("the X server cannot tell a held key from repeated presses");
  gdk_window_add_filter(gdk_get_default_root_window(), &Impl::filter, impl_.get());
  impl_->filtering = true;
  return ok();
}

Result<void> X11Hotkeys::register_hotkey(const ParsedShortcut& shortcut) {
  if (!impl_->filtering) return make_error("global shortcuts are not started");
  const std::string name = describe(shortcut);
  auto keycode = x_keycode_of(shortcut.code);
  if (!keycode) return make_error("the key " + shortcut.code + " cannot be used in a shortcut");
  for (const auto& grab : impl_->grabs) {
    if (grab.shortcut == shortcut) return make_error("shortcut " + name + " is already registered");
  }

  ModifierMasks masks = read_modifier_masks(impl_->display);
  if ((shortcut.modifiers & kAlt) && !masks.alt) return make_error("the keyboard map has no Alt modifier for " + name);
  if ((shortcut.modifiers & kSuper) && !masks.super) {
    return make_error("the keyboard map has no Super modifier for " + name);
  }
  Impl::Grab grab{shortcut, *keycode, 0, ShiftMask | ControlMask | masks.alt | masks.super, {}};
  if (shortcut.modifiers & kShift) grab.mask |= ShiftMask;
  if (shortcut.modifiers & kControl) grab.mask |= ControlMask;
  if (shortcut.modifiers & kAlt) grab.mask |= masks.alt;
  if (shortcut.modifiers & kSuper) grab.mask |= masks.super;

  // The server matches a grab's modifiers exactly, so the lock states need grabs of their own.
  std::vector<unsigned> variants = {0, LockMask, masks.num_lock, masks.num_lock | LockMask};
  std::sort(variants.begin(), variants.end());
  variants.erase(std::unique(variants.begin(), variants.end()), variants.end());

  GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(impl_->display);
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned variant : variants) {
    XGrabKey(impl_->display, static_cast<int>(grab.keycode), grab.mask | variant, impl_->root, False, GrabModeAsync,
             GrabModeAsync);
    grab.grabbed.push_back(grab.mask | variant);
  }
  // Pops after XSync: a grab that another client holds comes back as BadAccess.
  int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error != 0) {
    gdk_x11_display_error_trap_push(gdk_display);
    impl_->ungrab(grab);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (error == BadAccess) return make_error("shortcut " + name + " is already taken by another application");
    return make_error("the X server refused shortcut " + name + " (X error " + std::to_string(error) + ")");
  }
  impl_->grabs.push_back(std::move(grab));
  return ok();
}

Result<void> X11Hotkeys::unregister_all() {
  if (impl_->grabs.empty()) return ok();
  GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(impl_->display);
  gdk_x11_display_error_trap_push(gdk_display);
  for (const auto& grab : impl_->grabs) impl_->ungrab(grab);
  impl_->grabs.clear();
  int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error != 0)
    return make_error("the X server refused to release the shortcuts (X error " + std::to_string(error) + ")");
  return ok();
}

}  // namespace quillo::shell
