// add_history_item on a full history (50 items stored): decode, insert, trim, encode and
// the atomic save of history.json, as every finished dictation does it.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_app.h"
#include "history/history.h"

namespace {

using namespace quillo;

const std::string kDictation =
    "Guten Morgen zusammen, ich wollte kurz Bescheid geben, dass die Besprechung am Donnerstag um "
    "vierzehn Uhr stattfindet. Bitte bringt die Zahlen für das dritte Quartal mit und schaut euch "
    "vorher die Präsentation an, damit wir zügig über die nächsten Schritte sprechen können.";

void BM_AddHistoryItemTo50(benchmark::State& state) {
  bench::BenchApp bench({});
  for (std::size_t i = 0; i < history::kMaxItems; ++i) {
    if (!history::add_history_item(bench.app(), kDictation, 4200)) {
      state.SkipWithError("add_history_item failed while filling the history");
      return;
    }
  }
  for (auto _ : state) {
    if (!history::add_history_item(bench.app(), kDictation, 4200)) {
      state.SkipWithError("add_history_item failed");
      break;
    }
  }
  auto stored = history::load_history(bench.app());
  if (!stored || stored->size() != history::kMaxItems) state.SkipWithError("the history does not hold 50 items");
}
BENCHMARK(BM_AddHistoryItemTo50)->Unit(benchmark::kMicrosecond);

}  // namespace
