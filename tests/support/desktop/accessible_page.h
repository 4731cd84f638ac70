#pragma once
// Reads what another program shows through the accessibility bus, the way a screen reader
// does: every node of its windows with role, name, text and place on the screen.
#include <optional>
#include <string>
#include <vector>

namespace quillo::test {

struct AccessibleNode {
  std::string role;  // "entry", "push button", "heading", ...
  std::string name;
  std::string text;  // the Text interface's content, embedded-object marks removed
  int x = 0, y = 0, width = 0, height = 0;  // screen coordinates
  bool showing = false;

  int center_x() const { return x + width / 2; }
  int center_y() const { return y + height / 2; }
};

// Connects to the accessibility bus of the session in DBUS_SESSION_BUS_ADDRESS.
class AccessibilityReader {
 public:
  AccessibilityReader();
  ~AccessibilityReader();
  AccessibilityReader(const AccessibilityReader&) = delete;
  AccessibilityReader& operator=(const AccessibilityReader&) = delete;

  // All nodes of the application registered under `application`, depth first; empty when
  // it is not (yet) on the bus.
  std::vector<AccessibleNode> nodes(const std::string& application) const;
  // The names of the applications on the bus, for failure messages.
  std::vector<std::string> applications() const;
};

// The first showing node with this role whose name or text is `label`.
std::optional<AccessibleNode> find_node(const std::vector<AccessibleNode>& nodes, const std::string& role,
                                        const std::string& label);
// Whether any showing node's name or text contains `text`.
bool shows_text(const std::vector<AccessibleNode>& nodes, const std::string& text);
// Every showing node's text, one a line, for failure messages.
std::string describe(const std::vector<AccessibleNode>& nodes);

}  // namespace quillo::test
