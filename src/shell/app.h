#pragma once
// The application handle. Copies are cheap and share one application; any thread may use
// it: calls that must run on the main thread are forwarded there (their result is then
// success, since nobody waits for it).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/fatal.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/plugin.h"
#include "shell/runtime.h"

namespace quillo::shell {

struct AppCore;
class App;

class Window {
 public:
  Window(App app, std::string label);
  const std::string& label() const { return label_; }
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> focus() const;
  Result<void> set_position(double x, double y) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

class TrayIcon {
 public:
  TrayIcon(App app, std::string id);
  const std::string& id() const { return id_; }
  Result<void> set_title(std::string_view title) const;
  Result<void> set_icon(const RgbaImage& image) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string id_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const AppContext& context() const;
  Backend& backend() const;
  Runtime& runtime() const;

  std::optional<Window> window_by_label(std::string_view label) const;
  Result<std::optional<Monitor>> primary_monitor() const;
  void emit(const std::string& event, const Json& payload) const;
  // Sends one message to a page function of one window (a channel), from any thread.
  void call_page_callback(const std::string& window_label, std::uint64_t id, const Json& message) const;
  void exit(int status) const;
  // Runs `task` on the main thread: at once when already there, else posted.
  void run_on_main(std::function<void()> task) const;

  Result<void> add_tray(TraySpec spec) const;
  std::optional<TrayIcon> tray_by_id(std::string_view id) const;

  Result<void> add_plugin(std::shared_ptr<Plugin> plugin) const;
  std::vector<std::string> plugin_names() const;
  template <class T>
  std::shared_ptr<T> plugin() const {
    for (auto& p : plugins()) {
      if (auto typed = std::dynamic_pointer_cast<T>(p)) return typed;
    }
    return nullptr;
  }

  // Managed state: one value per type; asking for a type never registered is fatal.
  template <class T>
  T& state() const {
    return *static_cast<T*>(find_state(typeid(T)));
  }

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  std::vector<std::shared_ptr<Plugin>> plugins() const;
  void* find_state(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

}  // namespace quillo::shell
