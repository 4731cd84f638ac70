// The recording indicator on a desktop whose primary monitor does not start at the top left
// (another monitor on its left, the two not level), as RandR describes it to every client:
// the application as build/quillo assembles it, in this process, places the indicator at
// each corner of the primary monitor when the shortcut starts a recording.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/run.h"
#include "page_command.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/default_backend.h"
#include "support/child_process.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop/pulse_daemon.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/wait.h"

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

// The primary monitor: 1280 x 1024 at (1280, 256) on a 2560 x 1280 screen.
constexpr int kLeft = 1280, kTop = 256, kWidth = 1280, kHeight = 1024;

bool run_tool(const std::vector<std::string>& argv, const DesktopSession& desktop) {
  ChildProcess child(argv, desktop.environment(), desktop.dir().path() / "tools.log");
  std::optional<int> status;
  pump_until([&] { return (status = child.wait_for_exit(0ms)).has_value(); }, 30s);
  return status == 0;
}

bool listening(const shell::App& app, const std::string& event) {
  std::lock_guard lock(app.core()->listeners_mutex);
  for (const auto& listener : app.core()->listeners) {
    if (listener.window_label == "main" && listener.event == event) return true;
  }
  return false;
}

TEST(IndicatorOnAMonitor, EachCornerLiesInsideThePrimaryMonitorThatStartsAwayFromTheOrigin) {
  DesktopSession desktop("2560x1280x24");
  // RandR 1.5 monitors: the screen's one output drives the primary, the left one has none.
  ASSERT_TRUE(run_tool({"/usr/bin/xrandr", "--setmonitor", "left", "1280/338x1024/270+0+0", "none"}, desktop));
  ASSERT_TRUE(run_tool({"/usr/bin/xrandr", "--setmonitor", "*right",
                        std::to_string(kWidth) + "/338x" + std::to_string(kHeight) + "/270+" + std::to_string(kLeft) +
                            "+" + std::to_string(kTop),
                        "screen"},
                       desktop));
  desktop.apply_to_this_process();
  PulseDaemon pulse(desktop);  // a microphone that stays silent
  ASSERT_TRUE(pulse.ready()) << pulse.output();

  auto app = app::build_application(shell::make_default_backend(), platform::make_linux_services());
  run_then_quit([&] {
    X11Probe x(desktop.display());
    auto indicator = x.find_by_role("recording-indicator");
    ASSERT_TRUE(indicator);
    // Recording needs nobody but a token; the silent stop sends nothing anywhere. The page
    // hands over its empty session as it starts, in the same turn as, and before, it listens
    // to "app-update-required": a token set once that listener exists stays.
    ASSERT_TRUE(pump_until([&] { return listening(app, "app-update-required"); }, 30s));
    ASSERT_TRUE(page_command(app, "set_auth_token", {{"token", "token-of-a-signed-in-user"}}).ok());
    auto recording = [&] { return app.state<session::AppState>()->is_recording.load(); };

    struct Corner {
      const char* position;
      int x, y;
    };
    const Corner corners[] = {
        {"top-left", kLeft + 20, kTop + 20},
        {"top-right", kLeft + kWidth - 140, kTop + 20},
        {"bottom-left", kLeft + 20, kTop + kHeight - 76},
        {"bottom-right", kLeft + kWidth - 140, kTop + kHeight - 76},
    };
    for (const auto& corner : corners) {
      SCOPED_TRACE(corner.position);
      ASSERT_TRUE(page_command(app, "set_indicator_position", {{"position", corner.position}}).ok());
      ASSERT_TRUE(run_tool({"/usr/bin/xdotool", "key", "alt+q"}, desktop));
      ASSERT_TRUE(pump_until(recording, 10s)) << "the press did not start a recording";
      ASSERT_TRUE(pump_until([&] { return x.is_mapped(*indicator); }, 10s));
      X11Probe::Geometry place{};
      EXPECT_TRUE(pump_until(
          [&] {
            place = x.geometry(*indicator);
            return place.x == corner.x && place.y == corner.y;
          },
          10s))
          << "at (" << place.x << ", " << place.y << ")";
      EXPECT_GE(place.x, kLeft);
      EXPECT_GE(place.y, kTop);
      EXPECT_LE(place.x + place.width, kLeft + kWidth);
      EXPECT_LE(place.y + place.height, kTop + kHeight);

      ASSERT_TRUE(run_tool({"/usr/bin/xdotool", "key", "alt+q"}, desktop));
      ASSERT_TRUE(pump_until([&] { return !recording() && !x.is_mapped(*indicator); }, 10s));
    }
  });
  shell::run_app(app);
}

}  // namespace
}  // namespace quillo::test
