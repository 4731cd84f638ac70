#include "support/desktop/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>

#include "support/wait.h"

namespace quillo::test {

namespace {

// Windows come and go while a probe looks at them, and a request about one that has just
// gone fails with BadWindow, which Xlib's default handler turns into an exit of the test.
// On a probe's own connection an error only means "not there" (the call returns its
// failure value); errors of other connections go to the handler that was in place.
std::mutex probes_mutex;
std::set<Display*> probes;
XErrorHandler previous_handler = nullptr;
bool handler_installed = false;

int on_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(probes_mutex);
    if (probes.count(display)) return 0;
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

}  // namespace

X11Probe::X11Probe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (!display_) throw std::runtime_error("cannot open display " + display);
  std::lock_guard lock(probes_mutex);
  probes.insert(display_);
  if (!handler_installed) {
    previous_handler = XSetErrorHandler(on_x_error);
    handler_installed = true;
  }
}

X11Probe::~X11Probe() {
  {
    std::lock_guard lock(probes_mutex);
    probes.erase(display_);
  }
  XCloseDisplay(display_);
}

std::vector<unsigned long> X11Probe::top_levels() {
  Window root, parent;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<unsigned long> out;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
    out.assign(children, children + count);
    XFree(children);
  }
  return out;
}

bool X11Probe::is_above(unsigned long window, unsigned long other) {
  // The root's children come bottom to top.
  auto order = top_levels();
  auto at = std::find(order.begin(), order.end(), window), below = std::find(order.begin(), order.end(), other);
  return at != order.end() && below != order.end() && at > below;
}

std::optional<std::string> X11Probe::text_property(unsigned long window, const char* property) {
  Atom atom = XInternAtom(display_, property, False);
  XTextProperty text{};
  if (!XGetTextProperty(display_, window, &text, atom) || !text.value) return std::nullopt;
  std::string value(reinterpret_cast<char*>(text.value), text.nitems);
  XFree(text.value);
  return value;
}

std::optional<unsigned long> X11Probe::find_by_role(const std::string& role) {
  for (auto window : top_levels()) {
    if (text_property(window, "WM_WINDOW_ROLE") == role) return window;
  }
  return std::nullopt;
}

std::optional<unsigned long> X11Probe::find_by_title(const std::string& title) {
  for (auto window : top_levels()) {
    // The client leader carries the program's name too: only windows with a role are ours.
    if (text_property(window, "WM_NAME") == title && text_property(window, "WM_WINDOW_ROLE")) return window;
  }
  return std::nullopt;
}

bool X11Probe::is_mapped(unsigned long window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  return attributes.map_state != IsUnmapped;
}

bool X11Probe::is_top_level(unsigned long window) {
  auto windows = top_levels();
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

std::optional<std::string> X11Probe::utf8_title(unsigned long window) {
  return text_property(window, "_NET_WM_NAME");
}

X11Probe::Geometry X11Probe::geometry(unsigned long window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.x, attributes.y, attributes.width, attributes.height};
}

std::vector<std::string> X11Probe::atoms(unsigned long window, const char* property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    auto* list = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display_, list[i]);
      names.emplace_back(name);
      XFree(name);
    }
    XFree(data);
  }
  return names;
}

std::vector<unsigned long> X11Probe::cardinals(unsigned long window, const char* property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1 << 20, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands 32-bit items over as longs, sign-extended.
    auto* list = reinterpret_cast<long*>(data);
    for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<unsigned long>(list[i]) & 0xffffffffUL);
    XFree(data);
  }
  return values;
}

std::optional<bool> X11Probe::input_hint(unsigned long window) {
  XWMHints* hints = XGetWMHints(display_, window);
  if (!hints) return std::nullopt;
  std::optional<bool> input;
  if (hints->flags & InputHint) input = hints->input != 0;
  XFree(hints);
  return input;
}

void X11Probe::send_delete_window(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

unsigned long X11Probe::create_focused_window() {
  Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 300, 300, 200, 100, 0, 0, 0);
  XMapWindow(display_, window);
  XSync(display_, False);
  wait_until([&] { return is_mapped(window); }, std::chrono::seconds(5));
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
  return window;
}

unsigned long X11Probe::input_focus() {
  Window focus;
  int revert;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

}  // namespace quillo::test
