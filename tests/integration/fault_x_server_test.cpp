// The X server going away under build/quillo: the process must end soon, say why on
// stderr, and leave the settings and history it had loaded as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "history/history_codec.h"
#include "support/child_process.h"
#include "support/desktop/x11_probe.h"
#include "support/desktop_session.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quillo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The Xvfb this test started: a child of this process.
pid_t x_server_pid() {
  std::error_code ec;
  for (auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string stat = read_file(entry.path() / "stat");
    auto name_end = stat.rfind(')');
    if (stat.find("(Xvfb)") == std::string::npos || name_end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) == 2 && parent == getpid()) {
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
  }
  return -1;
}

TEST(FaultXServer, TheProcessEndsWithAMessageAndTheFilesStayWhole) {
  DesktopSession desktop;
  fs::path data = desktop.dir().path() / "data" / "com.verdane.quillo-app";
  const std::string settings = R"({"shortcut": "Alt+Q", "vocab": "Grüße, Köln"})";
  const std::string history = Json{
      {"history", history::encode_history_list(
                      {{"2f1e4c3a-9b8d-4e7f-a6b5-c4d3e2f1a0b9", "Grüße aus Köln", 1700000000000, 2500,
                        3}})}}.dump();
  write_file(data / "settings.json", settings);
  write_file(data / "history.json", history);

  ChildProcess app({QUILLO_BINARY_DIR "/quillo"}, desktop.environment(), desktop.dir().path() / "quillo.log");
  {
    // The probe's own connection must be gone before the server is.
    X11Probe x(desktop.display());
    std::optional<unsigned long> window;
    ASSERT_TRUE(wait_until([&] { return (window = x.find_by_title("quillo")) && x.is_mapped(*window); }, 30s))
        << app.output();
  }
  ASSERT_TRUE(app.running());

  pid_t server = x_server_pid();
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGKILL), 0);

  auto status = app.wait_for_exit(20s);
  ASSERT_TRUE(status.has_value()) << "still running after the X server went away\n" << app.output();
  EXPECT_NE(*status, 0);
  EXPECT_THAT(app.output(), HasSubstr("fatal: lost the connection to the X server " + desktop.display() + "\n"));

  EXPECT_EQ(read_file(data / "settings.json"), settings);
  EXPECT_EQ(read_file(data / "history.json"), history);
}

}  // namespace
}  // namespace quillo::test
