#pragma once
// Bringing a recording to 16 kHz, and telling a silent one apart.
#include <cstdint>
#include <span>
#include <vector>

namespace quillo::audio {

inline constexpr std::uint32_t kTargetRate = 16000;
inline constexpr float kSilenceRms = 0.002f;

// Linear interpolation in single precision, no low-pass filter. A rate of 0 returns the
// samples unchanged.
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate);

// rms < 0.002; an empty recording is not silent.
bool is_silent(std::span<const float> samples);

}  // namespace quillo::audio
