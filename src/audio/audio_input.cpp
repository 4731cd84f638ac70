#include "audio/audio_input.h"

#include <cmath>
#include <cstdio>

namespace quillo::audio {

std::uint32_t level_of(std::span<const float> samples) {
  float sum = 0.0f;
  for (float s : samples) sum += s * s;
  const float product = std::sqrt(sum / static_cast<float>(samples.size())) * 50000.0f;
  // Also catches NaN, so the conversion below is always defined.
  if (!(product < 10000.0f)) return 10000;
  return static_cast<std::uint32_t>(product);
}

namespace {

void append_mono(std::vector<float>& buffer, std::span<const float> samples, std::uint16_t channels) {
  if (channels <= 1) {
    buffer.insert(buffer.end(), samples.begin(), samples.end());
    return;
  }
  const std::size_t frames = samples.size() / channels;
  if (channels == 2) {
    for (std::size_t f = 0; f < frames; ++f) buffer.push_back((samples[2 * f] + samples[2 * f + 1]) * 0.5f);
    return;
  }
  // More channels: their mean, one sample per frame.
  const float scale = 1.0f / static_cast<float>(channels);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
    buffer.push_back(sum * scale);
  }
}

}  // namespace

void on_audio_input(InputCallbackState& state, std::span<const float> samples) {
  std::lock_guard lock(state.audio_buffer->mutex);
  state.audio_level->store(level_of(samples), std::memory_order_relaxed);
  append_mono(state.audio_buffer->value, samples, state.channels);
}

void on_stream_error(const std::string& message) {
  std::fprintf(stderr, "an error occurred on stream: %s\n", message.c_str());
}

}  // namespace quillo::audio
