#pragma once
// Plays the desktop's tray on a private session bus: owns the StatusNotifierWatcher name
// that AppIndicator registers its item with, then reads the item and drives its exported
// menu (com.canonical.dbusmenu) the way a panel does when the user clicks.
#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillo::test {

struct TrayItem {
  std::string service;  // bus name of the application
  std::string path;     // object path of the StatusNotifierItem
};

struct MenuEntry {
  int id;
  std::string label;
};

class StatusNotifierHost {
 public:
  explicit StatusNotifierHost(const std::string& bus_address);
  ~StatusNotifierHost();
  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  std::optional<TrayItem> wait_for_item(std::chrono::milliseconds timeout);
  // A string or object-path property of the item ("Menu", "IconName", "XAyatanaLabel", ...).
  std::optional<std::string> item_property(const TrayItem& item, const char* name);
  // The same for an item that this thread's main loop serves (the application in this
  // process): asked from another thread while the loop turns.
  std::optional<std::string> item_property_served_here(const TrayItem& item, const char* name);
  // The top level of the item's menu, in order.
  std::vector<MenuEntry> menu(const TrayItem& item);
  void click(const TrayItem& item, int entry_id);

 private:
  static void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                   GError**, gpointer self);

  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<TrayItem> items_;
};

}  // namespace quillo::test
