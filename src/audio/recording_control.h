#pragma once
#include "shell/app.h"

namespace quillo::audio {

// Starts a recording when none runs, else stops the running one. Main thread only,
// inside the hot-key callback.
void toggle_recording(shell::App& app, bool translation);

}  // namespace quillo::audio
