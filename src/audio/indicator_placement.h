#pragma once
// Where the recording indicator goes, and the event that ends a recording.
#include <cstdint>

#include "shell/app.h"

namespace quillo::audio {

// Moves the window to the corner named by "indicator_position" on the primary monitor;
// leaves it where it is when the settings or the monitor cannot be read.
void position_indicator_window(const shell::App& app, const shell::Window& window);

void emit_recording_finished(const shell::App& app, std::uint64_t count);

}  // namespace quillo::audio
