#pragma once
// A backend without a desktop: records every call in order, keeps window and tray state,
// can be told to fail any operation, and lets a test send the events a desktop would.
// The thread that creates it counts as the main thread; posted tasks wait in a queue
// until the test calls drain().
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "shell/backend.h"

namespace quillo::shell {

struct FakeWindow {
  bool visible = false;
  bool focused = false;
  std::optional<double> x, y;
};

struct FakeTray {
  std::vector<MenuItemSpec> menu;
  std::string title;
  int icon_sets = 0;
  std::uint32_t icon_width = 0;
  std::function<void(const std::string&)> on_menu_event;
};

class FakeBackend : public Backend {
 public:
  FakeBackend();

  // --- what the test controls
  // The named operation fails with `message` (operation names as in calls(), e.g.
  // "hide_window main", "create_menu_item quit", "create_tray main", "register_hotkey Alt+KeyQ").
  void fail(const std::string& operation, const std::string& message);
  void set_monitor(std::optional<Monitor> monitor);
  void send_close_request(const std::string& label, bool* cancelled = nullptr);
  void click_tray_item(const std::string& tray_id, const std::string& item_id);
  void press(const ParsedShortcut& shortcut, ShortcutState state = ShortcutState::kPressed);
  // What a later start of the application asks of this one.
  void activate();
  // Calls the invoke handler as a page of `label` would; the reply arrives once the
  // main queue has been drained. Returns nullopt when no reply came within the timeout.
  std::optional<Result<Json>> invoke(const std::string& label, const std::string& command, Json args,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // Runs posted main-thread tasks until the queue is empty.
  void drain();

  // --- what the test reads
  std::vector<std::string> calls() const;
  std::vector<std::pair<std::string, Json>> events() const;
  FakeWindow window(const std::string& label) const;
  FakeTray tray(const std::string& id) const;
  std::vector<ParsedShortcut> hotkeys() const;
  std::optional<int> exit_status() const;
  bool accessory() const;

  // --- Backend
  void set_handlers(BackendHandlers handlers) override;
  Result<void> init(const AppContext& context) override;
  Result<bool> claim_instance(const std::string& identifier) override;
  int run(const AppContext& context, std::function<void()> on_started) override;
  void exit(int status) override;
  void post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override;
  bool has_window(std::string_view label) const override;
  Result<void> show_window(std::string_view label) override;
  Result<void> hide_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> move_window(std::string_view label, double x, double y) override;
  Result<std::optional<Monitor>> primary_monitor() override;
  void emit(const std::string& event, const Json& payload) override;
  void call_page_callback(std::string_view window_label, std::uint64_t id, const Json& message) override;
  Result<void> create_menu_item(const MenuItemSpec& item) override;
  Result<void> create_menu(const std::vector<MenuItemSpec>& items) override;
  Result<void> create_tray(TraySpec spec) override;
  Result<void> set_tray_title(std::string_view id, std::string_view title) override;
  Result<void> set_tray_icon(std::string_view id, const RgbaImage& image) override;
  void set_activation_policy_accessory() override;
  Result<void> start_hotkeys() override;
  Result<void> register_hotkey(const ParsedShortcut& shortcut) override;
  Result<void> unregister_all_hotkeys() override;

 private:
  // Records the call and returns its injected failure, if any.
  Result<void> record(const std::string& call);

  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<std::string> calls_;
  std::vector<std::pair<std::string, Json>> events_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::map<std::string, FakeTray, std::less<>> trays_;
  std::vector<ParsedShortcut> hotkeys_;
  std::optional<Monitor> monitor_ = Monitor{1920, 1080, 1.0};
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_status_;
  bool accessory_ = false;
  BackendHandlers handlers_;
};

}  // namespace quillo::shell
