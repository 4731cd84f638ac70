#pragma once
// A screen locker as far as typing meets one: a full-screen window that holds the keyboard.
// It counts the characters' key presses that reach it (Shift aside).
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quillo::test {

class KeyboardGrabber {
 public:
  explicit KeyboardGrabber(const char* display = nullptr) : display_(XOpenDisplay(display)) {
    if (!display_) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, DisplayWidth(display_, 0),
                            DisplayHeight(display_, 0), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(display_, window_);
    for (XEvent event; XWindowEvent(display_, window_, StructureNotifyMask, &event), event.type != MapNotify;) {
    }
    shift_ = XKeysymToKeycode(display_, XK_Shift_L);
  }
  ~KeyboardGrabber() {
    if (display_) XCloseDisplay(display_);
  }
  KeyboardGrabber(const KeyboardGrabber&) = delete;
  KeyboardGrabber& operator=(const KeyboardGrabber&) = delete;
  bool ready() const { return display_ != nullptr; }
  bool grab() {
    bool grabbed = XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    XSync(display_, False);
    return grabbed;
  }
  void let_go() {
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
  }
  // The key presses that reached it so far.
  int presses() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress && event.xkey.keycode != shift_) ++presses_;
    }
    return presses_;
  }

 private:
  Display* display_;
  Window window_ = 0;
  KeyCode shift_ = 0;
  int presses_ = 0;
};

}  // namespace quillo::test
