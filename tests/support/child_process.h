#pragma once
// A program started by a test, in a process group of its own, with its output in files.
// Whatever is still running at the end is killed with its group.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillo::test {

using Environment = std::map<std::string, std::string>;

// The current environment with `changes` applied (an empty value removes the variable).
Environment environment_with(const Environment& changes);

class ChildProcess {
 public:
  // `output` receives stdout and stderr; `keep_fd` stays open in the child (for -displayfd
  // and --print-address pipes), -1 for none.
  ChildProcess(const std::vector<std::string>& argv, const Environment& env, const std::filesystem::path& output,
               int keep_fd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status (128 + signal when killed by a signal), or nullopt on time-out.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  void kill_group();
  std::string output() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path output_;
};

// Reads one line from `fd` (the read end of a pipe) within `timeout`; empty on failure.
std::string read_line(int fd, std::chrono::milliseconds timeout);

}  // namespace quillo::test
