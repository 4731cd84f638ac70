// build/quillo as a user starts it, on a private X server and session bus: its windows,
// closing the settings window, and the tray menu driven through the exported dbusmenu.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/child_process.h"
#include "support/desktop/status_notifier_host.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/wait.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

std::optional<int> entry_id(const std::vector<MenuEntry>& entries, const std::string& label) {
  for (const auto& entry : entries) {
    if (entry.label == label) return entry.id;
  }
  return std::nullopt;
}

TEST(DesktopApp, WindowsTrayMenuCloseAndQuit) {
  DesktopSession desktop;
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
  EXPECT_TRUE(std::filesystem::is_directory(desktop.dir().path() / "data" / "com.verdane.quillo-app" / "webview"))
      << "the webview keeps its data under the data directory";
}

}  // namespace
}  // namespace quillo::test
