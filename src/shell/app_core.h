#pragma once
// The shared record behind every App handle. Only the shell's own files include this.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "shell/app.h"

namespace quillo::shell {

using WindowEventHandler = std::function<void(const Window&, WindowEvent&)>;
using SetupHook = std::function<Result<void>(App&)>;
using InvokeHandler = std::function<void(App&, InvokeRequest, Responder)>;

struct EventListener {
  std::string window_label;
  std::string event;
  std::uint64_t id;
};

struct AppCore {
  std::unique_ptr<Backend> backend;
  AppContext context;
  Runtime runtime;
  std::map<std::type_index, std::shared_ptr<void>> states;  // fixed once built

  std::mutex plugins_mutex;
  std::vector<std::shared_ptr<Plugin>> plugins;

  std::mutex trays_mutex;
  std::vector<std::string> tray_ids;

  std::mutex listeners_mutex;
  std::vector<EventListener> listeners;
  std::uint64_t last_listener_id = 0;

  WindowEventHandler window_event_handler;
  SetupHook setup_hook;
  std::function<void()> exit_hook;
  std::function<void(App&)> activate_handler;
  InvokeHandler invoke_handler;
};

// Answers one page call: "plugin:" commands go through the permission check to their
// plug-in, everything else to the application's handler.
void route_invoke(App& app, InvokeRequest request, Responder respond);

}  // namespace quillo::shell
