#pragma once
// The recording as a 16-bit mono 16 kHz PCM WAV file: a canonical 44-byte header whose two
// size fields are filled in once the samples are all written.
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace quillo::audio {

inline constexpr std::uint32_t kWavSampleRate = 16000;

// Scales by 32767 in single precision, clamps to the 16-bit range and truncates toward
// zero; NaN gives 0.
std::int16_t sample_to_pcm16(float sample);

// Whole milliseconds of a 16 kHz recording, rounded down.
std::uint64_t duration_ms(std::size_t sample_count);

// Creates or truncates `path` (never through a symbolic link, mode 0600) and writes the
// samples. The error text names the cause.
Result<void> write_wav(const std::filesystem::path& path, std::span<const float> samples);

}  // namespace quillo::audio
