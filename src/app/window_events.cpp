#include "app/window_events.h"

namespace quillo::app {

void handle_window_event(const shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::kCloseRequested) return;
  if (auto hidden = window.hide(); !hidden) fatal("cannot hide window " + window.label() + ": " + hidden.error());
  event.close_cancelled = true;
}

}  // namespace quillo::app
