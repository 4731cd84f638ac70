#include "platform/fake/fake_process_runner.h"

namespace quillo::platform {

Result<ProcessOutput> FakeProcessRunner::run(const ProcessSpec& spec) {
  {
    std::lock_guard lock(mutex_);
    runs_.push_back(spec);
  }
  return handler_(spec);
}

std::vector<ProcessSpec> FakeProcessRunner::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

}  // namespace quillo::platform
