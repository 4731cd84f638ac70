#include "support/desktop/accessible_page.h"

#include <atspi/atspi.h>

#include <functional>

namespace quillo::test {

namespace {

constexpr int kMaxDepth = 64;

std::string take(gchar* value) {
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// atspi_accessible_get_name stores the reply in the object's own name field. A cache
// update for the same object that the library handles while it waits (AddAccessible,
// at-spi2-core 2.46) sets that field too, and the reply then overwrites it unfreed. Asking
// the object over its bus ourselves leaves the field to the library.
std::string accessible_name(AtspiAccessible* node) {
  AtspiObject* object = ATSPI_OBJECT(node);
  if (!object->app || !object->app->bus || !object->app->bus_name || !object->path) return "";
  DBusMessage* call =
      dbus_message_new_method_call(object->app->bus_name, object->path, "org.freedesktop.DBus.Properties", "Get");
  if (!call) return "";
  const char* interface = "org.a11y.atspi.Accessible";
  const char* property = "Name";
  dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(object->app->bus, call, 5000, &error);
  dbus_message_unref(call);
  dbus_error_free(&error);
  std::string name;
  DBusMessageIter iter, variant;
  if (reply && dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
      const char* text = nullptr;
      dbus_message_iter_get_basic(&variant, &text);
      name = text ? text : "";
    }
  }
  if (reply) dbus_message_unref(reply);
  return name;
}

// U+FFFC stands for each child in a parent's text; the children carry that text themselves.
std::string without_object_marks(std::string text) {
  static const std::string kMark = "\xEF\xBF\xBC";
  for (auto at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) text.erase(at, kMark.size());
  return text;
}

void visit(AtspiAccessible* node, int depth, std::vector<AccessibleNode>& out) {
  if (depth > kMaxDepth) return;
  GError* error = nullptr;
  AccessibleNode entry;
  entry.role = take(atspi_accessible_get_role_name(node, &error));
  g_clear_error(&error);
  entry.name = accessible_name(node);
  if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
    entry.text = without_object_marks(take(atspi_text_get_text(text, 0, -1, &error)));
    g_clear_error(&error);
    g_object_unref(text);
  }
  if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
    if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)) {
      entry.x = rect->x, entry.y = rect->y, entry.width = rect->width, entry.height = rect->height;
      g_free(rect);
    }
    g_clear_error(&error);
    g_object_unref(component);
  }
  if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
    entry.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
  }
  out.push_back(std::move(entry));

  int count = atspi_accessible_get_child_count(node, &error);
  g_clear_error(&error);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
    g_clear_error(&error);
    if (!child) continue;
    visit(child, depth + 1, out);
    g_object_unref(child);
  }
}

bool labelled(const AccessibleNode& node, const std::string& label) { return node.name == label || node.text == label; }

}  // namespace

AccessibilityReader::AccessibilityReader() { atspi_init(); }

AccessibilityReader::~AccessibilityReader() { atspi_exit(); }

std::vector<AccessibleNode> AccessibilityReader::nodes(const std::string& application) const {
  std::vector<AccessibleNode> out;
  GError* error = nullptr;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  int count = atspi_accessible_get_child_count(desktop, &error);
  g_clear_error(&error);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
    g_clear_error(&error);
    if (!app) continue;
    if (accessible_name(app) == application) {
      // This reader listens to no change events, so what the library kept may be stale.
      atspi_accessible_clear_cache(app);
      visit(app, 0, out);
    }
    g_clear_error(&error);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return out;
}

std::vector<std::string> AccessibilityReader::applications() const {
  std::vector<std::string> names;
  GError* error = nullptr;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  int count = atspi_accessible_get_child_count(desktop, &error);
  g_clear_error(&error);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
    g_clear_error(&error);
    if (!app) continue;
    names.push_back(accessible_name(app));
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return names;
}

std::optional<AccessibleNode> find_node(const std::vector<AccessibleNode>& nodes, const std::string& role,
                                        const std::string& label) {
  for (const auto& node : nodes) {
    if (node.showing && node.role == role && labelled(node, label)) return node;
  }
  return std::nullopt;
}

bool shows_text(const std::vector<AccessibleNode>& nodes, const std::string& text) {
  for (const auto& node : nodes) {
    if (node.showing && (node.name.find(text) != std::string::npos || node.text.find(text) != std::string::npos)) {
      return true;
    }
  }
  return false;
}

std::string describe(const std::vector<AccessibleNode>& nodes) {
  std::string out;
  for (const auto& node : nodes) {
    if (!node.showing) continue;
    out += node.role + " \"" + node.name + "\" \"" + node.text + "\" at " + std::to_string(node.x) + "," +
           std::to_string(node.y) + " " + std::to_string(node.width) + "x" + std::to_string(node.height) + "\n";
  }
  return out;
}

}  // namespace quillo::test
