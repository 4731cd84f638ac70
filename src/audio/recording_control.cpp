#include "audio/recording_control.h"

#include <cstdio>

namespace quillo::audio {

void toggle_recording(shell::App&, bool) {
  std::fputs("Failed to start recording: audio capture is not built yet\n", stderr);
}

}  // namespace quillo::audio
