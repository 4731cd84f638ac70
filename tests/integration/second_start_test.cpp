// build/quillo started twice on one desktop (display, session bus, data folder): the second
// start brings the first one's settings window to the front and ends with status 0 and one
// line, whichever spelling of the display it is given; a start after the first was killed -9
// runs; a start while the first is still starting hands over to it once it is up.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/json.h"
#include "history/history_codec.h"
#include "shell/gtk/single_instance.h"
#include "support/child_process.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SecondStart : public ::testing::Test {
 protected:
  SecondStart() : x_(desktop_.display()) {
    history_ = desktop_.dir().path() / "data" / "com.verdane.quillo-app" / "history.json";
    fs::create_directories(history_.parent_path());
    history::HistoryItem first{"2f1c1a52-7d2e-4c8e-9a51-3e0b7c1d2f00", "Erste Notiz", 1765000000000, 1500, 2};
    history::HistoryItem second{"8b7d3c10-1a2b-4c5d-8e9f-0a1b2c3d4e5f", "Zweite Notiz", 1765000100000, 900, 2};
    write_file(history_, Json{{"history", history::encode_history_list({first, second})}}.dump());
  }

  std::unique_ptr<ChildProcess> start(const std::string& log, const Environment& changes = {}) {
    Environment env = desktop_.environment();
    for (const auto& [name, value] : changes) env[name] = value;
    return std::make_unique<ChildProcess>(std::vector<std::string>{QUILLO_BINARY_DIR "/quillo"}, env,
                                          desktop_.dir().path() / log);
  }

  // The settings window of the running instance, once it is mapped.
  std::optional<unsigned long> settings_window(ChildProcess& app) {
    std::optional<unsigned long> window;
    wait_until([&] { return (window = x_.find_by_title("quillo")) && x_.is_mapped(*window); }, 30s);
    if (!window || !x_.is_mapped(*window)) ADD_FAILURE() << "no settings window\n" << app.output();
    return window;
  }

  // A second start: ends by itself with status 0 and one line saying why.
  void expect_hands_over(const std::string& log, const Environment& changes = {}) {
    auto second = start(log, changes);
    EXPECT_EQ(second->wait_for_exit(30s), std::optional<int>(0)) << second->output();
    std::string output = second->output();
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find("running already"), std::string::npos) << output;
  }

  bool has_owner(const std::string& name) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        desktop_.bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
  }

  DesktopSession desktop_;
  X11Probe x_;
  fs::path history_;
};

TEST_F(SecondStart, BringsTheFirstForwardAndEnds) {
  auto first = start("first.log");
  auto settings = settings_window(*first);
  ASSERT_TRUE(settings);
  const std::string stored = read_text(history_);
  struct stat before {};
  ASSERT_EQ(::stat(history_.c_str(), &before), 0);

  // Covered by another application's window, which has the focus.
  unsigned long other = x_.create_focused_window();
  ASSERT_TRUE(x_.is_above(other, *settings));
  expect_hands_over("second.log");
  EXPECT_TRUE(wait_until([&] { return x_.input_focus() == *settings && x_.is_above(*settings, other); }, 10s))
      << "the first one's settings window did not come to the front\n" << first->output();

  // Closed (hidden): a start shows it again, and a start after that does the same.
  x_.send_delete_window(*settings);
  ASSERT_TRUE(wait_until([&] { return !x_.is_mapped(*settings); }, 10s));
  x_.create_focused_window();
  expect_hands_over("third.log");
  EXPECT_TRUE(wait_until([&] { return x_.is_mapped(*settings) && x_.input_focus() == *settings; }, 10s))
      << first->output();
  EXPECT_EQ(x_.find_by_title("quillo"), settings) << "one settings window, the first one's";

  EXPECT_TRUE(first->running());
  struct stat after {};
  ASSERT_EQ(::stat(history_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "history.json was replaced";
  EXPECT_EQ(read_text(history_), stored);
}

// The same display through its socket's name, as a terminal or a remote shell may set it.
TEST_F(SecondStart, OnAnotherSpellingOfTheDisplayHandsOver) {
  auto first = start("first.log");
  auto settings = settings_window(*first);
  ASSERT_TRUE(settings);
  const std::string stored = read_text(history_);
  const std::string number = desktop_.display().substr(1);
  for (const std::string& display : {"unix:" + number, "unix:" + number + ".0", ":" + number + ".0"}) {
    SCOPED_TRACE(display);
    unsigned long other = x_.create_focused_window();
    expect_hands_over("second.log", {{"DISPLAY", display}});
    EXPECT_TRUE(wait_until([&] { return x_.input_focus() == *settings && x_.is_above(*settings, other); }, 10s))
        << "the first one's settings window did not come to the front\n" << first->output();
  }
  EXPECT_TRUE(first->running());
  EXPECT_EQ(read_text(history_), stored);
}

TEST_F(SecondStart, RunsWhenTheFirstWasKilled) {
  auto first = start("first.log");
  auto killed_window = settings_window(*first);
  ASSERT_TRUE(killed_window);
  ::kill(first->pid(), SIGKILL);
  ASSERT_EQ(first->wait_for_exit(10s), std::optional<int>(128 + SIGKILL));
  ASSERT_TRUE(wait_until([&] { return !x_.is_top_level(*killed_window); }, 10s));

  auto next = start("next.log");
  auto settings = settings_window(*next);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(next->running()) << next->output();
  // It is the instance now: a start after it hands over to it.
  expect_hands_over("third.log");
  EXPECT_TRUE(next->running());
}

TEST_F(SecondStart, WhileTheFirstIsStartingWaitsForItThenHandsOver) {
  unsigned long other = x_.create_focused_window();
  auto first = start("first.log");
  // Stopped as soon as it holds the name, long before it has a window on a machine at rest.
  const std::string name = shell::instance_id("com.verdane.quillo-app", desktop_.display());
  ASSERT_TRUE(wait_until([&] { return has_owner(name); }, 30s, 1ms)) << first->output();
  ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);

  // Every call addressed to the first, as the bus delivers it.
  ChildProcess monitor({"/usr/bin/dbus-monitor", "--address", desktop_.bus_address(),
                        "type='method_call',destination='" + name + "'"},
                       desktop_.environment(), desktop_.dir().path() / "monitor.log");
  ASSERT_TRUE(wait_until([&] { return monitor.output().find("NameLost") != std::string::npos; }, 10s))
      << monitor.output();

  auto second = start("second.log");
  EXPECT_TRUE(wait_until([&] { return monitor.output().find("method call") != std::string::npos; }, 30s))
      << "the second start did not ask the first\n" << second->output();
  EXPECT_TRUE(second->running()) << "it ended before the first was up\n" << second->output();

  ASSERT_EQ(::kill(first->pid(), SIGCONT), 0);
  EXPECT_EQ(second->wait_for_exit(30s), std::optional<int>(0)) << second->output();
  auto settings = settings_window(*first);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(wait_until([&] { return x_.input_focus() == *settings && x_.is_above(*settings, other); }, 10s))
      << "the first one's settings window did not come to the front once it was up\n" << first->output();
  EXPECT_TRUE(first->running());
}

// Every spelling of one local display finds the same instance; the name for ":N" is the one
// that earlier builds use, so that a running one and a newer one still find each other.
TEST(InstanceId, OneNamePerDisplay) {
  constexpr char kApp[] = "com.verdane.quillo-app";
  EXPECT_EQ(shell::instance_id(kApp, ":0"), "com.verdane.quillo-app.display__0");
  EXPECT_EQ(shell::instance_id(kApp, ":10"), "com.verdane.quillo-app.display__10");
  const std::vector<std::vector<std::string>> same = {
      {":0", ":0.0", ":0.1", "unix:0", "unix:0.0", "unix:0.2"},
      {":10", ":10.0", "unix:10", "unix:10.1"},
      {"localhost:10", "localhost:10.0"},
      {"host.example:10", "host.example:10.1"},
      {"[::1]:10", "[::1]:10.0"},
  };
  std::set<std::string> names;
  for (const auto& spellings : same) {
    for (const auto& display : spellings) {
      EXPECT_EQ(shell::instance_id(kApp, display), shell::instance_id(kApp, spellings.front())) << display;
      EXPECT_TRUE(g_application_id_is_valid(shell::instance_id(kApp, display).c_str())) << display;
    }
    names.insert(shell::instance_id(kApp, spellings.front()));
  }
  // A forwarded display, another host's, and ":1" beside ":10" stay apart.
  names.insert(shell::instance_id(kApp, ":1"));
  EXPECT_EQ(names.size(), same.size() + 1);
}

}  // namespace
}  // namespace quillo::test
