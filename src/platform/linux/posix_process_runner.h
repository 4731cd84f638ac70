#pragma once
#include "platform/process_runner.h"

namespace quillo::platform {

// posix_spawn with pipes for both outputs, /dev/null as input, no other descriptor, and the
// child in a process group of its own so that a time-out kills whatever it started too.
class PosixProcessRunner : public ProcessRunner {
 public:
  Result<ProcessOutput> run(const ProcessSpec& spec) override;
};

}  // namespace quillo::platform
