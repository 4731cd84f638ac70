#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "audio/resample.h"

namespace quillo::audio {
namespace {

std::vector<float> ramp(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.01f * static_cast<float>(i)) * 0.5f;
  return x;
}

TEST(Resample, From48kKeepsEveryThirdSample) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 4800u, 4801u}) {
    auto x = ramp(n);
    auto y = resample_to_16k(x, 48000);
    ASSERT_EQ(y.size(), (n + 2) / 3) << n;
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_EQ(y[i], x[3 * i]) << n << " " << i;
  }
}

TEST(Resample, From8kDoublesWithMidpoints) {
  std::vector<float> x = {0.0f, 1.0f, -0.5f, 0.25f};
  auto y = resample_to_16k(x, 8000);
  EXPECT_THAT(y, ::testing::ElementsAre(0.0f, 0.5f, 1.0f, 0.25f, -0.5f, -0.125f, 0.25f, 0.25f));
}

TEST(Resample, From44100InterpolatesLinearly) {
  auto x = ramp(44100);
  auto y = resample_to_16k(x, 44100);
  // m rounds up to 16001 in single precision, but the last position falls past the input.
  EXPECT_EQ(y.size(), 16000u);
  for (std::size_t i = 0; i < y.size(); i += 97) {
    double p = static_cast<double>(i) * 44100.0 / 16000.0;
    auto k = static_cast<std::size_t>(p);
    std::size_t k1 = std::min(k + 1, x.size() - 1);
    double expected = (1 - (p - k)) * x[k] + (p - k) * x[k1];
    EXPECT_NEAR(y[i], expected, 1e-3) << i;
  }
}

TEST(Resample, At16kOrZeroReturnsTheSamples) {
  auto x = ramp(321);
  EXPECT_EQ(resample_to_16k(x, 16000), x);
  EXPECT_EQ(resample_to_16k(x, 0), x);
}

TEST(Silence, ThresholdIsStrictlyBelow) {
  const float edge = 0.002f;
  ASSERT_EQ(std::sqrt(edge * edge), edge) << "the edge value must survive the square and root";
  struct Case {
    std::vector<float> samples;
    bool silent;
  };
  const Case cases[] = {
      {{}, false},
      {{0.0f, 0.0f, 0.0f}, true},
      {{edge, -edge, edge}, false},
      {{std::nextafter(edge, 0.0f), -std::nextafter(edge, 0.0f)}, true},
      {{0.5f, 0.0f, 0.0f, 0.0f}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_silent(c.samples), c.silent) << ::testing::PrintToString(c.samples);
}

}  // namespace
}  // namespace quillo::audio
