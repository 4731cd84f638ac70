// 10,000 calls from the settings page through the real bridge, router and commands table,
// in batches the page does not wait on one by one: every call settles once, in the order
// it was made, with the reply its command gives; event listeners taken and given back on
// the way leave none behind, and memory stays flat.
#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/run.h"
#include "platform/services.h"
#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/default_backend.h"
#include "shell/gtk/gtk_backend.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop_session.h"
#include "support/sanitizer.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kChunks = 10;
constexpr int kCallsPerChunk = 1000;
// Two chunks warm the pages, the JSON and WebKit's caches. Over 40,000 calls both sides
// then stayed level, this process's heap within a few KiB and the web processes (garbage
// collected) within 6 MiB of where they were; the bounds catch anything kept per call
// from about 512 bytes here and 2 kB in the pages.
constexpr int kWarmChunks = 2;
constexpr long kHeapSlackKib = 4 * 1024;
constexpr long kPageRssSlackKib = 16 * 1024;

// This process's heap in use. Not its resident size: how many allocator arenas the
// threads touch, and so how much stays resident, depends on how busy the machine is.
long heap_in_use_kib() {
  struct mallinfo2 heap = mallinfo2();
  return static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
}

// The pages' own processes: WebKit's web processes that this process started.
long web_processes_rss_kib() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (long pid; children >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("WebKitWebProces", 0) != 0) continue;
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) total += std::stol(line.substr(6));
      }
    }
  }
  return total;
}

// Listeners of the event that the chunks take and give back; the page's own, taken on
// start at a moment of its own, are not counted.
std::size_t probe_listener_count(const shell::App& app) {
  std::lock_guard lock(app.core()->listeners_mutex);
  std::size_t count = 0;
  for (const auto& listener : app.core()->listeners) count += listener.event == "load-probe";
  return count;
}

// One chunk of calls, START and COUNT filled in. Each call's expected settlement depends
// on its number, so a reply given to the wrong call shows; each save is read back by the
// call after it, which the page sends without waiting for the save's answer.
const char kChunkScript[] = R"js(
  const start = START, count = COUNT, batch = 100;
  const expected = (i) => {
    switch (i % 10) {
      case 0: return ['save_vocab', {vocab: 'v' + i}, ['ok', null]];
      case 1: return ['get_vocab', {}, ['ok', 'v' + (i - 1)]];
      case 2: return ['log_msg', {msg: 'call ' + i}, ['ok', null]];
      case 3: return ['no_such_' + i, {}, ['error', 'command no_such_' + i + ' not found']];
      case 4: return ['get_current_shortcut', {action: 'translate'}, ['ok', 'Default']];
      case 5: return ['get_platform_modifier_label', {}, ['ok', 'Alt']];
      case 6: return ['log_msg', {},
                      ['error', 'invalid args `msg` for command `log_msg`: command log_msg missing required key msg']];
      case 7: return ['get_indicator_position', {}, ['ok', 'top-left']];
      case 8: return ['plugin:window|set_position', {x: i, y: 0},
                      ['error', 'plugin:window|set_position not allowed on window "main"']];
      default: return ['get_vocab', {}, ['ok', 'v' + (i - 9)]];
    }
  };
  const settled = [], wrong = [];
  for (let from = start; from < start + count; from += batch) {
    const calls = [];
    for (let i = from; i < from + batch; i++) {
      const [cmd, args, want] = expected(i);
      calls.push(window.__quillo.invoke(cmd, args)
        .then((value) => ['ok', value], (error) => ['error', String(error)])
        .then((got) => {
          settled.push(i);
          if (JSON.stringify(got) !== JSON.stringify(want)) wrong.push({i, got, want});
        }));
    }
    await Promise.all(calls);
    // Listeners taken and given back between batches.
    const stop = await window.__quillo.listen('load-probe', () => {});
    await stop();
  }
  let outOfOrder = null;
  for (let k = 0; k < settled.length && outOfOrder === null; k++) {
    if (settled[k] !== start + k) outOfOrder = {at: k, call: settled[k]};
  }
  return JSON.stringify({settled: settled.length, wrong: wrong.slice(0, 3), wrongCount: wrong.length, outOfOrder});
)js";

std::string chunk_script(int start, int count) {
  std::string script = kChunkScript;
  script.replace(script.find("START"), 5, std::to_string(start));
  script.replace(script.find("COUNT"), 5, std::to_string(count));
  return script;
}

TEST(LoadPageCalls, TenThousandCallsAreAnsweredInOrderWithoutGrowth) {
  DesktopSession desktop;
  desktop.apply_to_this_process();
  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  run_then_quit([&] {
    auto& backend = dynamic_cast<shell::GtkBackend&>(app.backend());
    WebKitWebView* page = backend.webview("main");
    ASSERT_TRUE(wait_loaded(page));

    long warm = -1, warm_pages = -1, last = -1, last_pages = -1;
    for (int chunk = 0; chunk < kChunks; ++chunk) {
      const int start = chunk * kCallsPerChunk;
      auto result = run_script(page, chunk_script(start, kCallsPerChunk), 120s);
      ASSERT_TRUE(result) << "chunk from call " << start << " did not finish";
      auto summary = Json::parse(*result, nullptr, false);
      ASSERT_TRUE(summary.is_object()) << *result;
      EXPECT_EQ(summary["settled"], kCallsPerChunk) << *result;
      EXPECT_EQ(summary["wrongCount"], 0) << *result;
      EXPECT_TRUE(summary["outOfOrder"].is_null()) << *result;
      EXPECT_EQ(probe_listener_count(app), 0u) << "after call " << start + kCallsPerChunk - 1;
      if (chunk == kWarmChunks - 1) warm = heap_in_use_kib(), warm_pages = web_processes_rss_kib();
      if (chunk == kChunks - 1) last = heap_in_use_kib(), last_pages = web_processes_rss_kib();
    }
    std::cout << "heap KiB (pages: resident KiB) after " << kWarmChunks * kCallsPerChunk << " calls: " << warm << " (pages " << warm_pages
              << "), after " << kChunks * kCallsPerChunk << ": " << last << " (pages " << last_pages << ")"
              << std::endl;
    EXPECT_GT(warm_pages, 0) << "no web process found";
    if (kResidentMemoryIsMeaningful) {
      EXPECT_LE(last - warm, kHeapSlackKib);
    }
    EXPECT_LE(last_pages - warm_pages, kPageRssSlackKib);
  });
  shell::run_app(app);
}

}  // namespace
}  // namespace quillo::test
