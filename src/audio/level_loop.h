#pragma once
// The level reports of one recording: one "audio-level" at once, then one every 50 ms.
#include <cstdint>

#include "session/app_state.h"
#include "shell/app.h"

namespace quillo::audio {

// Runs on a worker until the recording of `generation` has stopped.
void audio_level_loop(shell::App app, session::AppState state, std::uint64_t generation);

}  // namespace quillo::audio
