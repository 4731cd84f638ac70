#pragma once
// Looks at the X server the way another client does: its own connection, top-level
// windows found by role or title, their map state, properties and the input focus.
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace quillo::test {

class X11Probe {
 public:
  explicit X11Probe(const std::string& display);
  ~X11Probe();
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  // Top-level client windows (no window manager: the root's children) with this
  // WM_WINDOW_ROLE or WM_NAME.
  std::optional<unsigned long> find_by_role(const std::string& role);
  std::optional<unsigned long> find_by_title(const std::string& title);

  bool is_mapped(unsigned long window);
  // Whether `window` is stacked above `other` (both top-levels).
  bool is_above(unsigned long window, unsigned long other);
  // Whether the window is still a top-level (asked without touching it, which would be
  // an error once it is destroyed).
  bool is_top_level(unsigned long window);
  // _NET_WM_NAME, the title in UTF-8; nullopt when the window has none (or is gone).
  std::optional<std::string> utf8_title(unsigned long window);
  struct Geometry {
    int x, y, width, height;
  };
  Geometry geometry(unsigned long window);
  // Names of the atoms in an ATOM-list property (_NET_WM_STATE, _NET_WM_WINDOW_TYPE).
  std::vector<std::string> atoms(unsigned long window, const char* property);
  // The values of a CARDINAL-list property (_NET_WM_ICON: width, height, ARGB pixels).
  std::vector<unsigned long> cardinals(unsigned long window, const char* property);
  // WM_HINTS' input field; nullopt when the hint is not set.
  std::optional<bool> input_hint(unsigned long window);

  // What a window manager sends when the user closes a window.
  void send_delete_window(unsigned long window);

  // A mapped window of the probe's own that holds the input focus afterwards.
  unsigned long create_focused_window();
  unsigned long input_focus();

 private:
  std::vector<unsigned long> top_levels();
  std::optional<std::string> text_property(unsigned long window, const char* property);

  Display* display_;
};

}  // namespace quillo::test
