// build/quillo's global shortcuts as a user meets them: a press with nobody signed in
// brings the settings window back and marks the tray; a combination that another program
// holds is reported on stderr and the application keeps running; a temp folder that
// someone else made stops neither the tray nor the shortcuts.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/child_process.h"
#include "support/desktop/status_notifier_host.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/wait.h"

// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace quillo::test {
namespace {

using namespace std::chrono_literals;

void xdotool(const DesktopSession& desktop, const std::string& keys) {
  ChildProcess child({"/usr/bin/xdotool", "key", keys}, desktop.environment(), desktop.dir().path() / "xdotool.log");
  ASSERT_EQ(child.wait_for_exit(20s), std::optional<int>(0)) << child.output();
}

// build/quillo on a desktop, with the desktop's tray host.
struct StartedApp {
  StartedApp(const DesktopSession& desktop, const Environment& env)
      : tray(desktop.bus_address()),
        app({QUILLO_BINARY_DIR "/quillo"}, env, desktop.dir().path() / "quillo.log"),
        x(desktop.display()) {}

  // Until the settings window is mapped and the tray item registered.
  void wait_until_shown() {
    ASSERT_TRUE(wait_until([&] { return (settings = x.find_by_title("quillo")) && x.is_mapped(*settings); }, 30s))
        << app.output();
    item = tray.wait_for_item(20s);
    ASSERT_TRUE(item) << app.output();
  }

  StatusNotifierHost tray;
  ChildProcess app;
  X11Probe x;
  std::optional<unsigned long> settings;
  std::optional<TrayItem> item;
};

TEST(ShortcutApp, PressWithoutSignInShowsTheSettingsWindow) {
  DesktopSession desktop;
  StartedApp started(desktop, desktop.environment());
  ASSERT_NO_FATAL_FAILURE(started.wait_until_shown());
  auto& [tray, app, x, settings, item] = started;
  x.send_delete_window(*settings);
  ASSERT_TRUE(wait_until([&] { return !x.is_mapped(*settings); }, 10s));

  xdotool(desktop, "alt+q");
  EXPECT_TRUE(wait_until([&] { return x.is_mapped(*settings); }, 10s)) << app.output();
  EXPECT_TRUE(wait_until([&] { return tray.item_property(*item, "XAyatanaLabel") == " LOGIN"; }, 10s))
      << tray.item_property(*item, "XAyatanaLabel").value_or("(no label)");
  EXPECT_TRUE(app.running());
  EXPECT_EQ(app.output().find("setup failed"), std::string::npos) << app.output();
}

TEST(ShortcutApp, AFolderSomeoneElseMadeInTheTempDirectoryLeavesTrayAndShortcutsWorking) {
  // Without XDG_RUNTIME_DIR the private folder goes to the shared temp directory, where
  // another user may have made the name an earlier version used.
  struct Case {
    const char* name;
    void (*plant)(const std::filesystem::path& planted, const std::filesystem::path& elsewhere);
  };
  const Case cases[] = {
      {"open to others",
       [](const auto& planted, const auto&) {
         std::filesystem::create_directory(planted);
         std::filesystem::permissions(planted, std::filesystem::perms::all);
       }},
      {"a link", [](const auto& planted, const auto& elsewhere) { std::filesystem::create_directory_symlink(elsewhere, planted); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopSession desktop;
    const auto tmp = desktop.dir().path() / "tmp";
    const auto planted = tmp / ("quillo-" + std::to_string(getuid()));
    const auto elsewhere = desktop.dir().path() / "elsewhere";
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(elsewhere);
    c.plant(planted, elsewhere);
    Environment env = desktop.environment();
    env.erase("XDG_RUNTIME_DIR");
    env["TMPDIR"] = tmp.string();

    StartedApp started(desktop, env);
    ASSERT_NO_FATAL_FAILURE(started.wait_until_shown());
    auto& [tray, app, x, settings, item] = started;
    xdotool(desktop, "alt+q");
    EXPECT_TRUE(wait_until([&] { return tray.item_property(*item, "XAyatanaLabel") == " LOGIN"; }, 10s))
        << app.output();
    EXPECT_EQ(app.output().find("setup failed"), std::string::npos) << app.output();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    if (!std::filesystem::is_symlink(planted)) EXPECT_TRUE(std::filesystem::is_empty(planted));
  }
}

TEST(ShortcutApp, CombinationHeldByAnotherProgramIsReportedAndTheAppRuns) {
  DesktopSession desktop;
  Display* other = XOpenDisplay(desktop.display().c_str());
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_q), XkbKeysymToModifiers(other, XK_Alt_L), DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  ChildProcess app({QUILLO_BINARY_DIR "/quillo"}, desktop.environment(), desktop.dir().path() / "quillo.log");
  EXPECT_TRUE(wait_until(
      [&] {
        return app.output().find("setup failed: shortcut Alt+KeyQ is already taken by another application\n") !=
               std::string::npos;
      },
      30s))
      << app.output();
  X11Probe x(desktop.display());
  std::optional<unsigned long> settings;
  EXPECT_TRUE(wait_until([&] { return (settings = x.find_by_title("quillo")) && x.is_mapped(*settings); }, 30s));
  EXPECT_TRUE(app.running());
  XCloseDisplay(other);
}

}  // namespace
}  // namespace quillo::test
