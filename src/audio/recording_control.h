#pragma once
// Starting and stopping a dictation from the global shortcuts.
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.h"
#include "session/app_state.h"
#include "shell/app.h"

namespace quillo::audio {

// Starts a recording when none runs, else stops the running one. Main thread only,
// inside the hot-key callback.
void toggle_recording(shell::App& app, bool translation);

// The end of the post-recording run of recording `generation`, after its outcome events;
// main thread. The display follows the newest live recording or run: a running recording
// is announced to the pages again (they just took the outcome as the end of the
// dictation); with none, the newest run's end hides the indicator and resets the tray, and
// an older run's end leaves them to the newer run.
void end_run_display(const shell::App& app, std::uint64_t generation);

// Opens the named device (by exact name, else the default), at 16 kHz when a range
// allows it, and starts capture into the state's buffer.
Result<void> start_recording(const session::AppState& state, platform::AudioHost* host,
                             const std::optional<std::string>& device_name, bool translation);

// Releases capture and returns the recording at 16 kHz; fails on silence.
Result<std::vector<float>> stop_recording(const session::AppState& state);

}  // namespace quillo::audio
