#pragma once
// The task that follows a successful stop: the WAV file, transcription, the outcome
// events, typing, and the resets of the indicator and the tray.
#include <cstdint>
#include <vector>

#include "shell/app.h"

namespace quillo::audio {

inline constexpr char kWavFileName[] = "murmo_rec.wav";

// Runs on a worker of the async run time, one task at a time. `translation` is the mode
// the recording was stopped in; `generation` is its value of AppState's
// recording_generation: the indicator and the tray follow the newest live recording or
// run, so this run resets them at its end only when it is the newest.
void process_recording(shell::App app, std::vector<float> samples, bool translation, std::uint64_t generation);

}  // namespace quillo::audio
