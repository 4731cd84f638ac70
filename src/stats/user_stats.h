#pragma once
// Usage figures computed from the local history: recordings, words, time saved, level.
#include <cstdint>

#include "base/json.h"
#include "history/history_item.h"

namespace quillo::stats {

struct UserStats {
  std::uint64_t total_recordings = 0;
  std::uint64_t total_duration_ms = 0;
  std::uint64_t total_words = 0;
  std::uint64_t time_saved_seconds = 0;
  std::uint32_t level = 1;
  std::uint64_t xp = 0;
  std::uint64_t next_level_xp = 60;
};

UserStats compute_user_stats(const history::HistoryList& items);

// The seven members in field order.
OrderedJson to_json(const UserStats& stats);

}  // namespace quillo::stats
