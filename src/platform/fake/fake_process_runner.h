#pragma once
// A process runner that starts nothing: it records each spec and answers with what the
// test's handler returns.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/process_runner.h"

namespace quillo::platform {

class FakeProcessRunner : public ProcessRunner {
 public:
  using Handler = std::function<Result<ProcessOutput>(const ProcessSpec&)>;
  explicit FakeProcessRunner(Handler handler) : handler_(std::move(handler)) {}

  Result<ProcessOutput> run(const ProcessSpec& spec) override;
  std::vector<ProcessSpec> runs() const;

 private:
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<ProcessSpec> runs_;
};

}  // namespace quillo::platform
