#pragma once
// What the load tests on the whole application share: a PulseAudio daemon whose default
// source is a steady tone (every recording has sound, however short), presses of the
// shortcut as XTest key events, a page that records the events it is sent, and the
// process's own resident memory and open descriptors.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/builder.h"
#include "shell/gtk/gtk_backend.h"
#include "support/child_process.h"
#include "support/desktop/gtk_loop.h"
#include "support/desktop/status_notifier_host.h"
#include "support/desktop_session.h"
#include "support/header_only_model.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace quillo::test {

class ToneMicrophone {
 public:
  explicit ToneMicrophone(const DesktopSession& desktop)
      : server_("PULSE_SERVER", "unix:" + (dir_.path() / "native").string()),
        client_config_("PULSE_CLIENTCONFIG", (dir_.path() / "client.conf").string()) {
    write_file(dir_.path() / "client.conf", "autospawn = no\n");
    auto env = environment_with({{"XDG_RUNTIME_DIR", dir_.path().string()}, {"HOME", dir_.path().string()}});
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            "/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
            "--log-target=stderr", "--log-level=error", "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + (dir_.path() / "native").string(), "-L",
            "module-null-sink sink_name=speakers", "-L", "module-sine-source source_name=mic rate=48000 frequency=440"},
        env, desktop.dir().path() / "pulseaudio.log");
    ready_ = wait_until([&] { return pactl({"info"}); }, std::chrono::seconds(20), std::chrono::milliseconds(100)) &&
             pactl({"set-default-source", "mic"});
  }

  bool ready() const { return ready_; }
  std::string output() const { return daemon_->output(); }

 private:
  bool pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, environment_with({}), dir_.path() / "pactl.log");
    return child.wait_for_exit(std::chrono::seconds(10)) == std::optional<int>(0);
  }

  TempDir dir_;
  ScopedEnv server_, client_config_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
};

// Alt+Q, the default dictation shortcut, as a user's keyboard would send it.
class ShortcutKeyboard {
 public:
  explicit ShortcutKeyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    alt_ = XKeysymToKeycode(display_, XK_Alt_L);
    q_ = XKeysymToKeycode(display_, XK_q);
  }
  ~ShortcutKeyboard() {
    if (display_) XCloseDisplay(display_);
  }
  ShortcutKeyboard(const ShortcutKeyboard&) = delete;
  ShortcutKeyboard& operator=(const ShortcutKeyboard&) = delete;

  bool ready() const { return display_ && alt_ && q_; }
  void press() {
    XTestFakeKeyEvent(display_, alt_, True, 0);
    XTestFakeKeyEvent(display_, q_, True, 0);
    XTestFakeKeyEvent(display_, q_, False, 0);
    XTestFakeKeyEvent(display_, alt_, False, 0);
    XSync(display_, False);
  }

 private:
  Display* display_;
  KeyCode alt_ = 0, q_ = 0;
};

// The settings page keeps every event of `names` in window.__seen as [name, payload].
inline bool record_events(WebKitWebView* page, const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "'" : ", '") + name + "'";
  return run_script(page,
                    "window.__seen = [];"
                    "for (const name of [" +
                        list +
                        "])"
                        "  await window.__quillo.listen(name, e => window.__seen.push([name, e.payload]));"
                        // The page hands over its (empty) session on start; let that pass first.
                        "await new Promise(r => setTimeout(r, 500));"
                        "return 'ok';") == std::optional<std::string>("ok");
}

struct ProcessFootprint {
  long rss_kib = -1;
  // Descriptors, less those on /proc and /sys: WebKit's memory-pressure monitor opens a
  // fixed set of these once, at a moment of its own choosing.
  long open_fds = -1;
  std::vector<std::string> fd_targets;  // what each descriptor refers to, for the failure text
};

inline ProcessFootprint footprint() {
  ProcessFootprint now;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) now.rss_kib = std::stol(line.substr(6));
  }
  now.open_fds = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind("/proc/", 0) == 0 || target.rfind("/sys/", 0) == 0) continue;
    ++now.open_fds;
    now.fd_targets.push_back(entry.path().filename().string() + " -> " + target);
  }
  return now;
}

// The model file the transcription step looks for; the stand-in only reads it.
inline void place_model(const DesktopSession& desktop) {
  write_header_only_model(desktop.dir().path() / "data" / "com.verdane.quillo-app" / "models" /
                          "ggml-large-v3-turbo-q5_0.bin");
}

// What the whole application runs on in these tests: this process's X server and session
// bus, a tray host, the tone microphone, and the model in place once the microphone is.
class ToneDesktop {
 public:
  ToneDesktop() {
    session_.apply_to_this_process();
    tray_ = std::make_unique<StatusNotifierHost>(session_.bus_address());
    microphone_ = std::make_unique<ToneMicrophone>(session_);
    if (microphone_->ready()) place_model(session_);
  }

  const DesktopSession& session() const { return session_; }
  StatusNotifierHost& tray() { return *tray_; }
  const ToneMicrophone& microphone() const { return *microphone_; }

 private:
  DesktopSession session_;
  std::unique_ptr<StatusNotifierHost> tray_;
  std::unique_ptr<ToneMicrophone> microphone_;
};

}  // namespace quillo::test

namespace quillo::test {

// True once no task of the application's run time is running (level loops, transcriptions,
// reports); the main loop turns meanwhile.
inline bool wait_runtime_idle(const shell::App& app, std::chrono::milliseconds timeout) {
  auto idle = std::make_shared<std::atomic<bool>>(false);
  std::thread([app, idle] {
    app.runtime().wait_idle();
    *idle = true;
  }).detach();
  return pump_until([&] { return idle->load(); }, timeout);
}

}  // namespace quillo::test
