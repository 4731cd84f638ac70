#pragma once
// whisper-cli runs for a FakeProcessRunner that finish only when the test hands each its
// outcome, in order: a dictation can be kept in transcription while the test starts or
// stops the next one.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/process_runner.h"

namespace quillo::test {

class HeldWhisper {
 public:
  // The runner's handler: waits for the next outcome (an error after 30 s without one).
  Result<platform::ProcessOutput> run(const platform::ProcessSpec& spec);
  // True once `runs` runs have begun; false after 30 s.
  bool wait_entered(int runs);
  // Ends the next run: exit code 0 prints `text` as the transcript, others print it on stderr.
  void release(int exit_code, std::string text);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  std::deque<platform::ProcessOutput> outcomes_;
};

}  // namespace quillo::test
