#include "shell/fake/fake_backend.h"

#include <algorithm>
#include <cstdio>

#include "base/fatal.h"

namespace quillo::shell {

FakeBackend::FakeBackend() : main_thread_(std::this_thread::get_id()) {}

void FakeBackend::fail(const std::string& operation, const std::string& message) {
  std::lock_guard lock(mutex_);
  failures_[operation] = message;
}

void FakeBackend::set_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = monitor;
}

Result<void> FakeBackend::record(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
  auto it = failures_.find(call);
  if (it != failures_.end()) return make_error(it->second);
  return ok();
}

void FakeBackend::send_close_request(const std::string& label, bool* cancelled) {
  WindowEvent event{WindowEventKind::kCloseRequested};
  if (handlers_.on_window_event) handlers_.on_window_event(label, event);
  if (!event.close_cancelled) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    calls_.push_back("destroy_window " + label);
  }
  if (cancelled) *cancelled = event.close_cancelled;
}

void FakeBackend::click_tray_item(const std::string& tray_id, const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(tray_id);
    if (it == trays_.end()) return;
    handler = it->second.on_menu_event;
  }
  if (handler) handler(item_id);
}

void FakeBackend::press(const ParsedShortcut& shortcut, ShortcutState state) {
  {
    std::lock_guard lock(mutex_);
    if (std::find(hotkeys_.begin(), hotkeys_.end(), shortcut) == hotkeys_.end()) return;
  }
  if (handlers_.on_hotkey) handlers_.on_hotkey(shortcut, state);
}

std::optional<Result<Json>> FakeBackend::invoke(const std::string& label, const std::string& command, Json args,
                                                std::chrono::milliseconds timeout) {
  auto reply = std::make_shared<std::optional<Result<Json>>>();
  handlers_.on_invoke(InvokeRequest{label, command, std::move(args)},
                      [reply](Result<OrderedJson> result) {
                        *reply = result.ok() ? Result<Json>(Json(*result)) : Result<Json>(Error{result.error()});
                      });
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!*reply) {
    drain();
    if (*reply) break;
    std::unique_lock lock(mutex_);
    if (posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) continue;
    return std::nullopt;
  }
  return *reply;
}

void FakeBackend::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

std::vector<std::string> FakeBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::pair<std::string, Json>> FakeBackend::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

FakeWindow FakeBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? FakeWindow{} : it->second;
}

FakeTray FakeBackend::tray(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? FakeTray{} : it->second;
}

std::vector<ParsedShortcut> FakeBackend::hotkeys() const {
  std::lock_guard lock(mutex_);
  return hotkeys_;
}

std::optional<int> FakeBackend::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

bool FakeBackend::accessory() const {
  std::lock_guard lock(mutex_);
  return accessory_;
}

void FakeBackend::set_handlers(BackendHandlers handlers) { handlers_ = std::move(handlers); }

Result<void> FakeBackend::init(const AppContext&) { return record("init"); }

Result<bool> FakeBackend::claim_instance(const std::string& identifier) {
  if (auto claimed = record("claim_instance " + identifier); !claimed) return Error{claimed.error()};
  return true;
}

void FakeBackend::activate() {
  if (handlers_.on_activate) handlers_.on_activate();
}

int FakeBackend::run(const AppContext& context, std::function<void()> on_started) {
  for (const auto& spec : context.windows) {
    if (auto created = record("create_window " + spec.label); !created) {
      fatal("cannot create window " + spec.label + ": " + created.error());
    }
    std::lock_guard lock(mutex_);
    windows_[spec.label] = FakeWindow{spec.visible, spec.visible && spec.focus, spec.x, spec.y};
  }
  record("setup");
  on_started();
  drain();
  std::lock_guard lock(mutex_);
  return exit_status_.value_or(-1);
}

void FakeBackend::exit(int status) {
  (void)record("exit " + std::to_string(status));
  std::lock_guard lock(mutex_);
  exit_status_ = status;
}

void FakeBackend::post_to_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  posted_.notify_all();
}

bool FakeBackend::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

bool FakeBackend::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

Result<void> FakeBackend::show_window(std::string_view label) {
  if (auto r = record("show_window " + std::string(label)); !r) return r;
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window " + std::string(label));
  it->second.visible = true;
  return ok();
}

Result<void> FakeBackend::hide_window(std::string_view label) {
  if (auto r = record("hide_window " + std::string(label)); !r) return r;
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window " + std::string(label));
  it->second.visible = false;
  it->second.focused = false;
  return ok();
}

Result<void> FakeBackend::focus_window(std::string_view label) {
  if (auto r = record("focus_window " + std::string(label)); !r) return r;
  std::lock_guard lock(mutex_);
  for (auto& [name, window] : windows_) window.focused = false;
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window " + std::string(label));
  it->second.focused = true;
  return ok();
}

Result<void> FakeBackend::move_window(std::string_view label, double x, double y) {
  char position[64];
  std::snprintf(position, sizeof position, " %g %g", x, y);
  if (auto r = record("move_window " + std::string(label) + position); !r) return r;
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("no window " + std::string(label));
  it->second.x = x;
  it->second.y = y;
  return ok();
}

Result<std::optional<Monitor>> FakeBackend::primary_monitor() {
  if (auto r = record("primary_monitor"); !r) return Error{r.error()};
  std::lock_guard lock(mutex_);
  return monitor_;
}

void FakeBackend::emit(const std::string& event, const Json& payload) {
  (void)record("emit " + event + " " + payload.dump());
  std::lock_guard lock(mutex_);
  events_.emplace_back(event, payload);
}

void FakeBackend::call_page_callback(std::string_view window_label, std::uint64_t id, const Json& message) {
  (void)record("call_page_callback " + std::string(window_label) + " " + std::to_string(id) + " " + message.dump());
}

Result<void> FakeBackend::create_menu_item(const MenuItemSpec& item) { return record("create_menu_item " + item.id); }

Result<void> FakeBackend::create_menu(const std::vector<MenuItemSpec>& items) {
  std::string call = "create_menu";
  for (const auto& item : items) call += " " + item.id;
  return record(call);
}

Result<void> FakeBackend::create_tray(TraySpec spec) {
  if (auto r = record("create_tray " + spec.id); !r) return r;
  std::lock_guard lock(mutex_);
  FakeTray tray;
  tray.menu = spec.menu;
  tray.icon_width = spec.image.width;
  tray.on_menu_event = std::move(spec.on_menu_event);
  trays_[spec.id] = std::move(tray);
  return ok();
}

Result<void> FakeBackend::set_tray_title(std::string_view id, std::string_view title) {
  if (auto r = record("set_tray_title " + std::string(id) + " \"" + std::string(title) + "\""); !r) return r;
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return make_error("no tray " + std::string(id));
  it->second.title = title;
  return ok();
}

Result<void> FakeBackend::set_tray_icon(std::string_view id, const RgbaImage& image) {
  if (auto r = record("set_tray_icon " + std::string(id)); !r) return r;
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return make_error("no tray " + std::string(id));
  ++it->second.icon_sets;
  it->second.icon_width = image.width;
  return ok();
}

void FakeBackend::set_activation_policy_accessory() {
  (void)record("set_activation_policy accessory");
  std::lock_guard lock(mutex_);
  accessory_ = true;
}

Result<void> FakeBackend::start_hotkeys() { return record("start_hotkeys"); }

Result<void> FakeBackend::register_hotkey(const ParsedShortcut& shortcut) {
  if (auto r = record("register_hotkey " + describe(shortcut)); !r) return r;
  std::lock_guard lock(mutex_);
  hotkeys_.push_back(shortcut);
  return ok();
}

Result<void> FakeBackend::unregister_all_hotkeys() {
  if (auto r = record("unregister_all_hotkeys"); !r) return r;
  std::lock_guard lock(mutex_);
  hotkeys_.clear();
  return ok();
}

}  // namespace quillo::shell
