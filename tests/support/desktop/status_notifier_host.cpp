#include "support/desktop/status_notifier_host.h"

#include <atomic>
#include <stdexcept>
#include <string_view>

#include "support/desktop/gtk_loop.h"
#include "support/wait.h"

namespace quillo::test {

namespace {

constexpr char kWatcherXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

std::runtime_error dbus_error(const char* what, GError* error) {
  std::string message = std::string(what) + ": " + (error ? error->message : "unknown");
  if (error) g_error_free(error);
  return std::runtime_error(message);
}

}  // namespace

StatusNotifierHost::StatusNotifierHost(const std::string& bus_address) {
  GError* error = nullptr;
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) throw dbus_error("cannot connect to the session bus", error);

  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // Method calls are dispatched in the context that was current when the object was
  // registered: register there, then run it on our own thread.
  g_main_context_push_thread_default(context_);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  guint registered = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0],
                                                       &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
  if (!registered) throw dbus_error("cannot export the watcher", error);

  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) throw dbus_error("cannot own the watcher name", error);
  g_variant_unref(reply);

  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

StatusNotifierHost::~StatusNotifierHost() {
  // Quit from inside the loop's own context, so that a quit before the loop starts counts.
  g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, loop_);
  thread_.join();
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void StatusNotifierHost::on_method(GDBusConnection*, const char* sender, const char*, const char*,
                                   const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                   gpointer self) {
  auto* host = static_cast<StatusNotifierHost*>(self);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* argument = nullptr;
    g_variant_get(parameters, "(&s)", &argument);
    // The item names itself by object path (then the sender is its service) or by bus name.
    TrayItem item = argument[0] == '/' ? TrayItem{sender, argument} : TrayItem{argument, "/StatusNotifierItem"};
    std::lock_guard lock(host->mutex_);
    host->items_.push_back(item);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierHost::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                              const char* property, GError**, gpointer self) {
  auto* host = static_cast<StatusNotifierHost*>(self);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  std::lock_guard lock(host->mutex_);
  for (const auto& item : host->items_) g_variant_builder_add(&builder, "s", (item.service + item.path).c_str());
  return g_variant_builder_end(&builder);
}

std::optional<TrayItem> StatusNotifierHost::wait_for_item(std::chrono::milliseconds timeout) {
  std::optional<TrayItem> found;
  wait_until(
      [&] {
        std::lock_guard lock(mutex_);
        if (!items_.empty()) found = items_.front();
        return found.has_value();
      },
      timeout);
  return found;
}

std::optional<std::string> StatusNotifierHost::item_property(const TrayItem& item, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection_, item.service.c_str(), item.path.c_str(),
                                                "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    g_error_free(error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::optional<std::string> StatusNotifierHost::item_property_served_here(const TrayItem& item, const char* name) {
  std::optional<std::string> value;
  std::atomic<bool> done{false};
  std::thread asking([&] {
    value = item_property(item, name);
    done = true;
  });
  pump_until([&] { return done.load(); }, std::chrono::seconds(10));
  asking.join();
  return value;
}

std::vector<MenuEntry> StatusNotifierHost::menu(const TrayItem& item) {
  auto menu_path = item_property(item, "Menu");
  if (!menu_path) throw std::runtime_error("the tray item exports no menu");
  GError* error = nullptr;
  const char* no_properties[] = {nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, item.service.c_str(), menu_path->c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii^as)", 0, 1, no_properties), G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  if (!reply) throw dbus_error("GetLayout failed", error);
  std::vector<MenuEntry> entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* properties = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    properties = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    std::string text;
    if (g_variant_lookup(properties, "label", "&s", &label)) text = label;
    entries.push_back({id, text});
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

void StatusNotifierHost::click(const TrayItem& item, int entry_id) {
  auto menu_path = item_property(item, "Menu");
  if (!menu_path) throw std::runtime_error("the tray item exports no menu");
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, item.service.c_str(), menu_path->c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  if (!reply) {
    // An entry that ends the program ("Quit") may end it before its reply goes out: the bus
    // then answers NoReply for the recipient that left. The click was delivered; what it did
    // is for the caller to check.
    gchar* remote = error && g_dbus_error_is_remote_error(error) ? g_dbus_error_get_remote_error(error) : nullptr;
    bool recipient_left = remote && std::string_view(remote) == "org.freedesktop.DBus.Error.NoReply";
    g_free(remote);
    if (recipient_left) {
      g_error_free(error);
      return;
    }
    throw dbus_error("Event failed", error);
  }
  g_variant_unref(reply);
}

}  // namespace quillo::test
