#pragma once
// The capture callbacks: mono samples into the recording buffer, a level for the UI,
// stream errors on stderr.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "session/app_state.h"

namespace quillo::audio {

struct InputCallbackState {
  std::shared_ptr<session::Locked<std::vector<float>>> audio_buffer;
  std::shared_ptr<std::atomic<std::uint32_t>> audio_level;
  std::uint16_t channels = 1;
};

// 0 to 10000 from the RMS of the interleaved samples; 10000 for an empty delivery.
std::uint32_t level_of(std::span<const float> samples);

// Runs on the audio thread, one delivery at a time.
void on_audio_input(InputCallbackState& state, std::span<const float> samples);

void on_stream_error(const std::string& message);

}  // namespace quillo::audio
