#pragma once
#include "shell/app.h"

namespace quillo::app {

// A close request hides the window and is cancelled, so the application keeps running.
void handle_window_event(const shell::Window& window, shell::WindowEvent& event);

}  // namespace quillo::app
