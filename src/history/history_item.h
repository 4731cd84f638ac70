#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quillo::history {

struct HistoryItem {
  std::string id;
  std::string text;
  std::uint64_t timestamp = 0;
  std::uint64_t duration_ms = 0;
  std::uint64_t word_count = 0;

  bool operator==(const HistoryItem&) const = default;
};

using HistoryList = std::vector<HistoryItem>;

}  // namespace quillo::history
