#include "support/desktop_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quillo::test {

namespace {

using namespace std::chrono_literals;

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void close_write() {
    close(fds[1]);
    fds[1] = -1;
  }
};

}  // namespace

DesktopSession::DesktopSession(const std::string& screen) {
  auto base = dir_.path();
  for (const char* sub : {"data", "runtime", "home", "config", "cache"}) {
    std::filesystem::create_directories(base / sub);
  }
  chmod((base / "runtime").c_str(), 0700);

  {
    // -displayfd: the server takes the first free display number and tells us which.
    Pipe pipe;
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe.fds[1]), "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset"},
        environment_with({}), base / "xvfb.log", pipe.fds[1]);
    pipe.close_write();
    std::string number = read_line(pipe.fds[0], 20s);
    if (number.empty()) throw std::runtime_error("Xvfb did not start: " + xvfb_->output());
    display_ = ":" + number;
  }
  {
    Pipe pipe;
    // The services it starts (the accessibility bus) live on this desktop too: outside it
    // they would share ~/.cache/at-spi/bus with every other session, whose bus launcher
    // removes that socket when it ends.
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--print-address=" + std::to_string(pipe.fds[1])},
        environment(), base / "dbus.log", pipe.fds[1]);
    pipe.close_write();
    bus_address_ = read_line(pipe.fds[0], 20s);
    if (bus_address_.empty()) throw std::runtime_error("dbus-daemon did not start: " + bus_->output());
  }
}

DesktopSession::~DesktopSession() {
  bus_.reset();
  xvfb_.reset();
}

Environment DesktopSession::changes() const {
  auto base = dir_.path();
  Environment env = {
      {"DISPLAY", display_},
      {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
      {"XDG_DATA_HOME", (base / "data").string()},
      {"XDG_RUNTIME_DIR", (base / "runtime").string()},
      {"XDG_CONFIG_HOME", (base / "config").string()},
      {"XDG_CACHE_HOME", (base / "cache").string()},
      {"HOME", (base / "home").string()},
      {"WAYLAND_DISPLAY", ""},
      {"GDK_BACKEND", ""},
      // No accessibility bus here; without this GTK waits for one on start.
      {"NO_AT_BRIDGE", "1"},
  };
  return env;
}

Environment DesktopSession::environment() const { return environment_with(changes()); }

void DesktopSession::apply_to_this_process() const {
  for (const auto& [name, value] : changes()) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

}  // namespace quillo::test
