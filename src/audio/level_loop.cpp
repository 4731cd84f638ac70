#include "audio/level_loop.h"

#include <chrono>

namespace quillo::audio {

void audio_level_loop(shell::App app, session::AppState state, std::uint64_t generation) {
  using namespace std::chrono_literals;
  while (state->is_recording.load(std::memory_order_acquire) &&
         state->recording_generation.load(std::memory_order_acquire) == generation) {
    app.emit("audio-level", state->audio_level->load(std::memory_order_relaxed));
    shell::sleep_for(50ms);
  }
}

}  // namespace quillo::audio
