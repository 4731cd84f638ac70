#include "support/desktop/pulse_daemon.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/wait.h"

namespace quillo::test {

using namespace std::chrono_literals;

PulseDaemon::PulseDaemon(const DesktopSession& desktop)
    : server_("PULSE_SERVER", "unix:" + (dir_.path() / "native").string()),
      client_config_("PULSE_CLIENTCONFIG", (dir_.path() / "client.conf").string()) {
  write_file(dir_.path() / "client.conf", "autospawn = no\n");
  // Only the daemon gets the directories it keeps its state in.
  env_ = environment_with({{"XDG_RUNTIME_DIR", dir_.path().string()}, {"HOME", dir_.path().string()}});
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{
          "/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
          "--log-target=stderr", "--log-level=error", "-L",
          "module-native-protocol-unix auth-anonymous=1 socket=" + (dir_.path() / "native").string(), "-L",
          "module-null-sink sink_name=speakers", "-L",
          "module-pipe-source source_name=mic file=" + fifo().string() + " format=s16le rate=" +
              std::to_string(kMicRate) + " channels=1"},
      env_, desktop.dir().path() / "pulseaudio.log");
  ready_ = wait_until([&] { return pactl({"info"}); }, 20s, 100ms) && pactl({"set-default-source", "mic"});
}

void PulseDaemon::play(const std::string& samples) const {
  int fd = open(fifo().c_str(), O_WRONLY);
  if (fd < 0) return;
  const std::size_t chunk = kMicRate / 100 * 2;
  auto next = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    std::size_t size = std::min(chunk, samples.size() - at);
    if (write(fd, samples.data() + at, size) != static_cast<ssize_t>(size)) break;
    next += 10ms;
    std::this_thread::sleep_until(next);
  }
  // Returns once the daemon has read the last of it, however busy the machine is.
  wait_until([&] {
    int unread = 0;
    return ioctl(fd, FIONREAD, &unread) != 0 || unread == 0;
  }, 30s, 5ms);
  close(fd);
}

bool PulseDaemon::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"/usr/bin/pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv, environment_with({}), dir_.path() / "pactl.log");
  return child.wait_for_exit(10s) == std::optional<int>(0);
}

namespace {

bool run_tool(const std::vector<std::string>& argv, const DesktopSession& desktop, const std::string& log) {
  ChildProcess child(argv, desktop.environment(), desktop.dir().path() / log);
  return child.wait_for_exit(60s) == std::optional<int>(0);
}

}  // namespace

std::string german_speech(const DesktopSession& desktop, const std::string& sentence) {
  auto wav = desktop.dir().path() / "speech.wav", raw = desktop.dir().path() / "speech.raw";
  if (!run_tool({"/usr/bin/espeak-ng", "-v", "de", "-w", wav.string(), sentence}, desktop, "espeak.log")) return "";
  if (!run_tool({"/usr/bin/sox", wav.string(), "-t", "raw", "-r", std::to_string(PulseDaemon::kMicRate), "-e",
                 "signed-integer", "-b", "16", "-c", "1", raw.string()},
                desktop, "sox.log")) {
    return "";
  }
  return read_file(raw);
}

}  // namespace quillo::test
