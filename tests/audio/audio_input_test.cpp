#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "audio/audio_input.h"

namespace quillo::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(Level, FollowsTheRmsFormula) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> samples;
    std::uint32_t level;
  };
  const Case cases[] = {
      {{1.0f, -1.0f, 1.0f}, 10000},
      {{0.125f, -0.125f, 0.125f, -0.125f}, 6250},
      {{0.2f, -0.2f}, 10000},
      {{0.3f}, 10000},
      {{0.0f, 0.0f}, 0},
      {{0.01f}, 500},
      {{}, 10000},
      {{nan, 0.1f}, 10000},
      {{std::numeric_limits<float>::infinity()}, 10000},
  };
  for (const auto& c : cases) EXPECT_EQ(level_of(c.samples), c.level) << ::testing::PrintToString(c.samples);
}

struct Callback {
  explicit Callback(std::uint16_t channels)
      : state{std::make_shared<session::Locked<std::vector<float>>>(), std::make_shared<std::atomic<std::uint32_t>>(7),
              channels} {}
  std::vector<float>& buffer() { return state.audio_buffer->value; }
  InputCallbackState state;
};

TEST(AudioInput, MixesStereoPairsAndDropsAnOddSample) {
  Callback cb(2);
  on_audio_input(cb.state, std::vector<float>{0.5f, -0.5f, 0.25f, 0.75f, 0.9f});
  EXPECT_THAT(cb.buffer(), ElementsAre(0.0f, 0.5f));
  EXPECT_EQ(cb.state.audio_level->load(), level_of(std::vector<float>{0.5f, -0.5f, 0.25f, 0.75f, 0.9f}));
}

TEST(AudioInput, KeepsMonoAndAppendsAcrossDeliveries) {
  Callback cb(1);
  on_audio_input(cb.state, std::vector<float>{0.1f, 0.2f});
  on_audio_input(cb.state, std::vector<float>{0.3f});
  EXPECT_THAT(cb.buffer(), ElementsAre(0.1f, 0.2f, 0.3f));
}

TEST(AudioInput, MoreThanTwoChannelsGiveOneSamplePerFrame) {
  Callback cb(4);
  on_audio_input(cb.state, std::vector<float>{0.1f, 0.3f, 0.5f, 0.7f, 1.0f, 1.0f, -1.0f, -1.0f, 0.2f, 0.2f});
  ASSERT_EQ(cb.buffer().size(), 2u);
  EXPECT_FLOAT_EQ(cb.buffer()[0], 0.4f);
  EXPECT_FLOAT_EQ(cb.buffer()[1], 0.0f);
}

TEST(AudioInput, EmptyDeliveryAppendsNothingAndReportsFullLevel) {
  Callback cb(2);
  on_audio_input(cb.state, {});
  EXPECT_TRUE(cb.buffer().empty());
  EXPECT_EQ(cb.state.audio_level->load(), 10000u);
}

TEST(AudioInput, StereoDeliveryOfFFramesAppendsF) {
  Callback cb(2);
  std::vector<float> frames(960, 0.25f);
  on_audio_input(cb.state, frames);
  EXPECT_THAT(cb.buffer(), ElementsAreArray(std::vector<float>(480, 0.25f)));
}

TEST(AudioInput, StreamErrorIsOneLineOnStderr) {
  ::testing::internal::CaptureStderr();
  on_stream_error("device unplugged");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "an error occurred on stream: device unplugged\n");
}

}  // namespace
}  // namespace quillo::audio
