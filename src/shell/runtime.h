#pragma once
// The async task run time: a small worker pool. Tasks spawned with `spawn` run
// concurrently; tasks spawned with `spawn_serial` run one at a time, in order.
#include <chrono>
#include <functional>
#include <memory>

namespace quillo::shell {

class Runtime {
 public:
  explicit Runtime(unsigned threads = 6);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_serial(std::function<void()> task);
  // Waits until every task spawned so far has finished (tests and orderly shutdown).
  void wait_idle();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

void sleep_for(std::chrono::nanoseconds duration);

}  // namespace quillo::shell
