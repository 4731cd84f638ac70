#include "shell/app.h"

#include <algorithm>

#include "shell/app_core.h"

namespace quillo::shell {

namespace {

template <class F>
Result<void> on_main(const std::shared_ptr<AppCore>& core, F call) {
  if (core->backend->on_main_thread()) return call(*core->backend);
  core->backend->post_to_main([core, call] { (void)call(*core->backend); });
  return ok();
}

}  // namespace

Window::Window(App app, std::string label) : core_(app.core()), label_(std::move(label)) {}

Result<void> Window::show() const {
  return on_main(core_, [label = label_](Backend& b) { return b.show_window(label); });
}
Result<void> Window::hide() const {
  return on_main(core_, [label = label_](Backend& b) { return b.hide_window(label); });
}
Result<void> Window::focus() const {
  return on_main(core_, [label = label_](Backend& b) { return b.focus_window(label); });
}
Result<void> Window::set_position(double x, double y) const {
  return on_main(core_, [label = label_, x, y](Backend& b) { return b.move_window(label, x, y); });
}

TrayIcon::TrayIcon(App app, std::string id) : core_(app.core()), id_(std::move(id)) {}

Result<void> TrayIcon::set_title(std::string_view title) const {
  return on_main(core_, [id = id_, title = std::string(title)](Backend& b) { return b.set_tray_title(id, title); });
}
Result<void> TrayIcon::set_icon(const RgbaImage& image) const {
  return on_main(core_, [id = id_, image](Backend& b) { return b.set_tray_icon(id, image); });
}

const AppContext& App::context() const { return core_->context; }
Backend& App::backend() const { return *core_->backend; }
Runtime& App::runtime() const { return core_->runtime; }

std::optional<Window> App::window_by_label(std::string_view label) const {
  // Windows are created from the context at start and never destroyed.
  for (const auto& spec : core_->context.windows) {
    if (spec.label == label) return Window(*this, spec.label);
  }
  return std::nullopt;
}

Result<std::optional<Monitor>> App::primary_monitor() const {
  if (core_->backend->on_main_thread()) return core_->backend->primary_monitor();
  return make_error("the primary monitor can only be asked for on the main thread");
}

void App::emit(const std::string& event, const Json& payload) const {
  (void)on_main(core_, [event, payload](Backend& b) {
    b.emit(event, payload);
    return ok();
  });
}

void App::call_page_callback(const std::string& window_label, std::uint64_t id, const Json& message) const {
  (void)on_main(core_, [window_label, id, message](Backend& b) {
    b.call_page_callback(window_label, id, message);
    return ok();
  });
}

void App::exit(int status) const {
  if (core_->exit_hook) core_->exit_hook();
  core_->backend->exit(status);
}

void App::run_on_main(std::function<void()> task) const {
  if (core_->backend->on_main_thread()) {
    task();
  } else {
    core_->backend->post_to_main(std::move(task));
  }
}

Result<void> App::add_tray(TraySpec spec) const {
  std::string id = spec.id;
  auto created = core_->backend->create_tray(std::move(spec));
  if (!created) return created;
  std::lock_guard lock(core_->trays_mutex);
  core_->tray_ids.push_back(std::move(id));
  return ok();
}

std::optional<TrayIcon> App::tray_by_id(std::string_view id) const {
  std::lock_guard lock(core_->trays_mutex);
  auto it = std::find(core_->tray_ids.begin(), core_->tray_ids.end(), id);
  if (it == core_->tray_ids.end()) return std::nullopt;
  return TrayIcon(*this, *it);
}

Result<void> App::add_plugin(std::shared_ptr<Plugin> plugin) const {
  App self = *this;
  if (auto set_up = plugin->setup(self); !set_up) return set_up;
  std::lock_guard lock(core_->plugins_mutex);
  core_->plugins.push_back(std::move(plugin));
  return ok();
}

std::vector<std::string> App::plugin_names() const {
  std::vector<std::string> names;
  for (auto& p : plugins()) names.emplace_back(p->name());
  return names;
}

std::vector<std::shared_ptr<Plugin>> App::plugins() const {
  std::lock_guard lock(core_->plugins_mutex);
  return core_->plugins;
}

void* App::find_state(std::type_index type) const {
  auto it = core_->states.find(type);
  if (it == core_->states.end()) fatal(std::string("state not managed: ") + type.name());
  return it->second.get();
}

}  // namespace quillo::shell
