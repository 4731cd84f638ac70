#include "stats/user_stats.h"

#include <array>
#include <limits>

namespace quillo::stats {

namespace {

constexpr std::array<std::uint64_t, 10> kLevelThresholds = {0, 60, 300, 900, 1800, 3600, 7200, 18000, 36000, 72000};

// Sums stay at the largest value instead of wrapping.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Truncation toward zero, held inside the unsigned range (no undefined conversion).
std::uint64_t truncate_to_u64(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace

UserStats compute_user_stats(const history::HistoryList& items) {
  UserStats stats;
  stats.total_recordings = items.size();
  for (const auto& item : items) {
    stats.total_duration_ms = saturating_add(stats.total_duration_ms, item.duration_ms);
    stats.total_words = saturating_add(stats.total_words, item.word_count);
  }
  double typing_seconds = static_cast<double>(stats.total_words) / (2.0 / 3.0);
  double speaking_seconds = static_cast<double>(stats.total_duration_ms) / 1000.0;
  stats.time_saved_seconds = typing_seconds > speaking_seconds ? truncate_to_u64(typing_seconds - speaking_seconds) : 0;
  stats.xp = stats.time_saved_seconds;
  for (std::size_t i = kLevelThresholds.size(); i-- > 0;) {
    if (kLevelThresholds[i] <= stats.xp) {
      stats.level = static_cast<std::uint32_t>(i + 1);
      stats.next_level_xp = i + 1 < kLevelThresholds.size() ? kLevelThresholds[i + 1] : 2 * kLevelThresholds[i];
      break;
    }
  }
  return stats;
}

OrderedJson to_json(const UserStats& stats) {
  OrderedJson out;
  out["total_recordings"] = stats.total_recordings;
  out["total_duration_ms"] = stats.total_duration_ms;
  out["total_words"] = stats.total_words;
  out["time_saved_seconds"] = stats.time_saved_seconds;
  out["level"] = stats.level;
  out["xp"] = stats.xp;
  out["next_level_xp"] = stats.next_level_xp;
  return out;
}

}  // namespace quillo::stats
