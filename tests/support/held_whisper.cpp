#include "support/held_whisper.h"

#include <chrono>

namespace quillo::test {

namespace {
constexpr std::chrono::seconds kPatience(30);
}

Result<platform::ProcessOutput> HeldWhisper::run(const platform::ProcessSpec&) {
  std::unique_lock lock(mutex_);
  ++entered_;
  changed_.notify_all();
  if (!changed_.wait_for(lock, kPatience, [&] { return !outcomes_.empty(); })) {
    return make_error("the test never released this run");
  }
  auto outcome = outcomes_.front();
  outcomes_.pop_front();
  return outcome;
}

bool HeldWhisper::wait_entered(int runs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return entered_ >= runs; });
}

void HeldWhisper::release(int exit_code, std::string text) {
  platform::ProcessOutput outcome;
  outcome.exit_code = exit_code;
  (exit_code == 0 ? outcome.stdout_bytes : outcome.stderr_bytes) = std::move(text);
  std::lock_guard lock(mutex_);
  outcomes_.push_back(std::move(outcome));
  changed_.notify_all();
}

}  // namespace quillo::test
