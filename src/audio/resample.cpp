#include "audio/resample.h"

#include <algorithm>
#include <cmath>

namespace quillo::audio {

std::vector<float> resample_to_16k(std::span<const float> x, std::uint32_t rate) {
  if (rate == 0) return {x.begin(), x.end()};
  const std::size_t n = x.size();
  const float ratio = static_cast<float>(rate) / static_cast<float>(kTargetRate);
  const auto m = static_cast<std::size_t>(std::ceil(static_cast<float>(n) / ratio));
  std::vector<float> out;
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    const float p = static_cast<float>(i) * ratio;
    const auto k = static_cast<std::size_t>(std::floor(p));
    if (k >= n) break;
    const std::size_t k1 = std::min(k + 1, n - 1);
    const float f = p - static_cast<float>(k);
    out.push_back((1.0f - f) * x[k] + f * x[k1]);
  }
  return out;
}

bool is_silent(std::span<const float> samples) {
  float sum = 0.0f;
  for (float s : samples) sum += s * s;
  const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
  return rms < kSilenceRms;  // NaN for no samples: not silent
}

}  // namespace quillo::audio
