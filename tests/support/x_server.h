#pragma once
// Real components for tests: a child process the test talks to through its stdout, and an
// Xvfb server of the test's own.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quillo::test {

class PipedChild {
 public:
  // argv[0] is the program path. The child inherits the environment.
  explicit PipedChild(std::vector<std::string> argv);
  ~PipedChild();  // SIGTERM, then SIGKILL if it lingers
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The next line of its stdout without the line feed; nullopt on time-out or end.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Writes `line` and a line feed to its stdin.
  bool write_line(const std::string& line);

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stdin_fd_ = -1;
  std::string pending_;
};

// Xvfb on a free display; DISPLAY points at it while the object lives.
class XServer {
 public:
  explicit XServer(std::vector<std::string> extra_args = {});
  ~XServer();
  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<ScopedEnv> env_;
};

}  // namespace quillo::test
