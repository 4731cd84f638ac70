#include "shell/builder.h"

#include <cstdio>

#include "shell/global_shortcut_plugin.h"

namespace quillo::shell {

Builder::Builder(std::unique_ptr<Backend> backend) : core_(std::make_shared<AppCore>()) {
  core_->backend = std::move(backend);
}

Builder& Builder::plugin(std::shared_ptr<Plugin> plugin) {
  core_->plugins.push_back(std::move(plugin));
  return *this;
}

void Builder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  if (!core_->states.emplace(type, std::move(value)).second) {
    fatal(std::string("state already managed: ") + type.name());
  }
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  core_->window_event_handler = std::move(handler);
  return *this;
}

Builder& Builder::on_exit(std::function<void()> hook) {
  core_->exit_hook = std::move(hook);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  core_->setup_hook = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  core_->invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::on_activate(std::function<void(App&)> handler) {
  core_->activate_handler = std::move(handler);
  return *this;
}

Result<App> Builder::build(AppContext context) {
  core_->context = std::move(context);
  if (auto connected = core_->backend->init(core_->context); !connected) return Error{connected.error()};
  // The handlers hold the core weakly: the core owns the backend that holds them.
  std::weak_ptr<AppCore> weak = core_;
  BackendHandlers handlers;
  handlers.on_window_event = [weak](const std::string& label, WindowEvent& event) {
    auto core = weak.lock();
    if (!core || !core->window_event_handler) return;
    core->window_event_handler(Window(App(core), label), event);
  };
  handlers.on_invoke = [weak](InvokeRequest request, Responder respond) {
    auto core = weak.lock();
    if (!core) return respond(make_error("the application is shutting down"));
    App app(core);
    route_invoke(app, std::move(request), std::move(respond));
  };
  handlers.on_hotkey = [weak](const ParsedShortcut& shortcut, ShortcutState state) {
    auto core = weak.lock();
    if (!core) return;
    App app(core);
    if (auto plugin = app.plugin<GlobalShortcutPlugin>()) plugin->deliver(app, shortcut, state);
  };
  handlers.on_activate = [weak] {
    auto core = weak.lock();
    if (!core || !core->activate_handler) return;
    App app(core);
    core->activate_handler(app);
  };
  core_->backend->set_handlers(std::move(handlers));
  return App(core_);
}

int run_app(App app) {
  auto core = app.core();
  return core->backend->run(core->context, [core] {
    if (!core->setup_hook) return;
    App running(core);
    if (auto set_up = core->setup_hook(running); !set_up) {
      std::fprintf(stderr, "setup failed: %s\n", set_up.error().c_str());
    }
  });
}

bool claim_single_instance(const App& app) {
  auto core = app.core();
  auto claimed = core->backend->claim_instance(core->context.identifier);
  if (!claimed) fatal("cannot tell whether " + core->context.product_name + " is running already: " + claimed.error());
  if (*claimed) return true;
  std::fprintf(stderr, "%s is running already on this display; it was asked to come to the front\n",
               core->context.product_name.c_str());
  return false;
}

}  // namespace quillo::shell
