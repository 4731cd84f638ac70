// 100 dictations in a row on the whole application: the tone microphone, the whisper-cli
// stand-in beside this executable, the backend stand-in polishing every transcript, and a
// text window receiving each text. Resident memory and open descriptors stay flat.
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "app/run.h"
#include "backend_stand_in.h"
#include "dictation_desk.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "shell/default_backend.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDictations = 100;
constexpr int kFirstMeasured = 10;  // the first ones warm caches, pools and the page
// Descriptors are reused once closed: any steady leak shows as one per dictation.
constexpr long kFdSlack = 3;
// Measured from dictation 10 to 100 the process grew by about 1 MiB (allocator and
// WebKit caches settling). The bound catches anything kept per dictation from about
// 46 kB on: one second of a kept recording at 16 kHz is 64 kB.
constexpr long kRssSlackKib = 4 * 1024;

std::string sentence(int n) { return "Satz " + std::to_string(n) + "."; }

TEST(LoadDictations, HundredDictationsKeepMemoryAndDescriptorsFlat) {
  ToneDesktop tone;
  ASSERT_TRUE(tone.microphone().ready()) << tone.microphone().output();
  const DesktopSession& desktop = tone.session();
  BackendStandIn server;
  ScopedEnv base("SUPABASE_URL", server.base());
  ScopedEnv text("WHISPER_STAND_IN_TEXT", sentence(1));
  ScopedEnv mode("WHISPER_STAND_IN_MODE", "file");

  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  run_then_quit([&] {
    DictationDesk desk(app, desktop, server.sign_in());
    ASSERT_TRUE(desk.ready());
    const std::filesystem::path& typed = desk.typed();

    std::string expected;
    ProcessFootprint first, last;
    for (int n = 1; n <= kDictations; ++n) {
      // Only between dictations: no worker reads the environment then.
      ASSERT_TRUE(wait_runtime_idle(app, 30s)) << "before dictation " << n;
      setenv("WHISPER_STAND_IN_TEXT", sentence(n).c_str(), 1);
      ASSERT_TRUE(desk.dictate()) << "dictation " << n;
      expected += sentence(n);
      std::string got;
      ASSERT_TRUE(
          pump_until([&] { return std::filesystem::exists(typed) && (got = read_file(typed)) == expected; }, 30s))
          << "dictation " << n << " typed \"" << got << "\"";
      if (n == kFirstMeasured || n == kDictations) {
        ASSERT_TRUE(wait_runtime_idle(app, 30s));
        (n == kFirstMeasured ? first : last) = footprint();
        std::cout << "dictation " << n << ": RSS " << (n == kFirstMeasured ? first : last).rss_kib << " KiB, "
                  << (n == kFirstMeasured ? first : last).open_fds << " open descriptors" << std::endl;
      }
    }

    std::string added;
    for (const auto& target : last.fd_targets) {
      if (std::find(first.fd_targets.begin(), first.fd_targets.end(), target) == first.fd_targets.end())
        added += "\n  " + target;
    }
    EXPECT_LE(last.open_fds - first.open_fds, kFdSlack) << "descriptors opened from dictation 10 to 100:" << added;
    if (kResidentMemoryIsMeaningful) {
      EXPECT_LE(last.rss_kib - first.rss_kib, kRssSlackKib) << "resident KiB from dictation 10 to 100";
    }

    // Each text came back polished, in order, and nothing failed.
    auto seen = Json::parse(desk.seen(), nullptr, false);
    ASSERT_TRUE(seen.is_array());
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kDictations)) << seen.dump();
    for (int n = 1; n <= kDictations; ++n) {
      EXPECT_EQ(seen[n - 1], Json::array({"transcription-success", sentence(n)})) << "dictation " << n;
    }
    EXPECT_EQ(server.requests("/functions/v1/polish-text").size(), static_cast<std::size_t>(kDictations));
  });
  shell::run_app(app);
}

}  // namespace
}  // namespace quillo::test
