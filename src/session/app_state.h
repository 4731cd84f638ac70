#pragma once
// The shared state of the running application. Every cell is atomic or guarded by its
// own lock; no code holds two of these locks at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.h"

namespace quillo::session {

template <class T>
struct Locked {
  std::mutex mutex;
  T value{};
};

// A stopped recording whose post-recording run has not ended yet, and its mode.
struct LiveRun {
  std::uint64_t generation = 0;
  bool translation = false;
};

struct AppStateInner {
  std::shared_ptr<Locked<std::vector<float>>> audio_buffer;
  std::shared_ptr<Locked<std::uint32_t>> sample_rate;
  std::shared_ptr<Locked<std::optional<std::string>>> auth_token;
  std::shared_ptr<Locked<std::unique_ptr<platform::InputStream>>> stream;
  std::shared_ptr<std::atomic<std::uint32_t>> audio_level;  // relaxed
  Locked<bool> translation_mode;
  std::atomic<bool> is_recording{false};  // release stores, acquire loads
  // Counts successful starts, so that a level loop of an earlier recording ends instead of
  // reporting beside the loop of the next one.
  std::atomic<std::uint64_t> recording_generation{0};
  // The newest live run: while no recording runs, the indicator and the tray show it. Set at
  // a successful stop, emptied at that run's end; both on the main thread.
  Locked<std::optional<LiveRun>> newest_run;
};

using AppState = std::shared_ptr<AppStateInner>;

AppState make_app_state();

}  // namespace quillo::session
