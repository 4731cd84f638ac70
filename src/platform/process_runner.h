#pragma once
// Runs a program to completion: an argv array (never a shell), standard input closed, both
// output streams collected together so that neither pipe can fill up and stall the child.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillo::platform {

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program name
  // The child is killed when it has not ended by then.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct ProcessOutput {
  std::optional<int> exit_code;    // absent when a signal ended the process
  std::optional<int> term_signal;  // the signal that ended it
  bool timed_out = false;          // killed because the time-out expired
  std::string stdout_bytes;
  std::string stderr_bytes;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Fails only when the program cannot be started; the child's own failure is in the output.
  virtual Result<ProcessOutput> run(const ProcessSpec& spec) = 0;
};

// The program file `name` beside the running executable.
Result<std::filesystem::path> resolve_sidecar(std::string_view name);

}  // namespace quillo::platform
