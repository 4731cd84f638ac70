// build/quillo as a user starts it, on a private X server and session bus: its windows,
// closing the settings window, and the tray menu driven through the exported dbusmenu.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/dirs.h"
#include "support/child_process.h"
#include "support/desktop/status_notifier_host.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<int> entry_id(const std::vector<MenuEntry>& entries, const std::string& label) {
  for (const auto& entry : entries) {
    if (entry.label == label) return entry.id;
  }
  return std::nullopt;
}

// The private folders of runs in the runtime directory.
std::vector<fs::path> run_dirs(const fs::path& runtime) {
  std::vector<fs::path> dirs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(runtime, ec)) {
    if (entry.path().filename().string().rfind("quillo-run-", 0) == 0) dirs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

TEST(DesktopApp, WindowsTrayMenuCloseAndQuit) {
  DesktopSession desktop;
  // What two earlier runs left: one was killed, one still runs (it holds its folder locked).
  const fs::path runtime = desktop.dir().path() / "runtime";
  const fs::path killed = runtime / "quillo-run-k1lled", running = runtime / "quillo-run-runn1n";
  for (const auto& dir : {killed, running}) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    write_file(dir / "murmo_rec.wav", "RIFF");
  }
  int lock = ::open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  StatusNotifierHost tray(desktop.bus_address());
  ChildProcess app({QUILLO_BINARY_DIR "/quillo"}, desktop.environment(), desktop.dir().path() / "quillo.log");
  X11Probe x(desktop.display());

  std::optional<unsigned long> settings;
  ASSERT_TRUE(wait_until([&] { return (settings = x.find_by_title("quillo")) && x.is_mapped(*settings); }, 30s))
      << app.output();
  auto size = x.geometry(*settings);
  EXPECT_EQ(size.width, 710);
  EXPECT_EQ(size.height, 970);

  std::optional<unsigned long> indicator;
  ASSERT_TRUE(wait_until([&] { return (indicator = x.find_by_role("recording-indicator")).has_value(); }, 10s))
      << "the indicator window exists from the start";
  EXPECT_FALSE(x.is_mapped(*indicator));

  auto item = tray.wait_for_item(20s);
  ASSERT_TRUE(item) << "no tray item registered with the watcher\n" << app.output();
  // The killed run's folder went at the start; the tray made this run's own.
  EXPECT_FALSE(fs::exists(killed));
  std::vector<fs::path> folders;
  EXPECT_TRUE(wait_until([&] { return (folders = run_dirs(runtime)).size() == 2; }, 10s));
  ASSERT_EQ(folders.size(), 2u);
  const fs::path own = folders[0] == running ? folders[1] : folders[0];
  // Another start meanwhile leaves both running ones alone.
  {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
    platform::remove_stale_private_dirs();
  }
  EXPECT_EQ(run_dirs(runtime), folders);
  std::vector<MenuEntry> entries;
  ASSERT_TRUE(wait_until([&] { return (entries = tray.menu(*item)).size() == 2; }, 10s));
  EXPECT_EQ(entries[0].label, "Show Settings");
  EXPECT_EQ(entries[1].label, "Quit");

  // Closing hides the window; the application keeps running.
  x.send_delete_window(*settings);
  EXPECT_TRUE(wait_until([&] { return !x.is_mapped(*settings); }, 10s));
  EXPECT_TRUE(app.running());

  // "Show Settings" brings the same window back.
  tray.click(*item, *entry_id(entries, "Show Settings"));
  EXPECT_TRUE(wait_until([&] { return x.is_mapped(*settings); }, 10s));
  EXPECT_EQ(x.find_by_title("quillo"), settings);

  tray.click(*item, *entry_id(entries, "Quit"));
  EXPECT_EQ(app.wait_for_exit(10s), std::optional<int>(0)) << app.output();
  EXPECT_FALSE(fs::exists(own)) << "a run removes its folder when it quits";
  EXPECT_TRUE(fs::exists(running / "murmo_rec.wav"));
  ::close(lock);
  EXPECT_TRUE(std::filesystem::is_directory(desktop.dir().path() / "data" / "com.verdane.quillo-app" / "webview"))
      << "the webview keeps its data under the data directory";
}

}  // namespace
}  // namespace quillo::test
