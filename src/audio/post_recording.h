#pragma once
// The work after a recording: WAV, transcription, polishing or translation, typing.
#include <vector>

#include "shell/app.h"

namespace quillo::audio {

// Runs on the serial lane of the run time, so dictations are handled one at a time, in
// order. `translation` is the mode the recording was stopped in.
void process_recording(shell::App app, std::vector<float> samples, bool translation);

}  // namespace quillo::audio
