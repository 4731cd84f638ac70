#include "audio/transcription.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace quillo::audio {
namespace {

cpu_set_t cpus(int count, int stride = 1) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < count; ++i) CPU_SET(i * stride, &set);
  return set;
}

TEST(WhisperThreadCount, FollowsTheCpusTheProcessMayRunOnUpToSixteen) {
  struct Case {
    cpu_set_t affinity;
    int threads;
  };
  const Case cases[] = {
      {cpus(1), 1}, {cpus(2), 2}, {cpus(8), 8}, {cpus(64), 16}, {cpus(3, 5), 3}, {cpus(0), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(whisper_thread_count(c.affinity), c.threads) << CPU_COUNT(&c.affinity);
}

TEST(WhisperThreadCount, TheArgumentListTakesTheCallersAffinity) {
  cpu_set_t before;
  ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
  int first = -1;
  for (int i = 0; i < CPU_SETSIZE && first < 0; ++i) {
    if (CPU_ISSET(i, &before)) first = i;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  auto pinned = whisper_arguments("m", "w");
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof before, &before), 0);

  EXPECT_EQ(pinned.at(10), "-t");
  EXPECT_EQ(pinned.at(11), "1");
  EXPECT_EQ(whisper_arguments("m", "w").at(11), std::to_string(whisper_thread_count(before)));
}

}  // namespace
}  // namespace quillo::audio
