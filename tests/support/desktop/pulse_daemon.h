#pragma once
// A PulseAudio daemon with no hardware whose default source is a pipe that the test writes
// 16-bit mono samples into; PULSE_SERVER points at it while the object lives.
#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/desktop_session.h"
#include "support/temp_dir.h"

namespace quillo::test {

class PulseDaemon {
 public:
  static constexpr int kMicRate = 48000;

  explicit PulseDaemon(const DesktopSession& desktop);

  bool ready() const { return ready_; }
  std::string output() const { return daemon_->output(); }
  std::filesystem::path fifo() const { return dir_.path() / "mic"; }

  // Writes the samples at the pace of a real microphone and returns once the daemon has
  // read them.
  void play(const std::string& samples) const;

 private:
  bool pactl(const std::vector<std::string>& args) const;

  TempDir dir_;
  ScopedEnv server_, client_config_;
  Environment env_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
};

// `sentence` spoken in German by espeak-ng, as raw samples for PulseDaemon::play; empty
// when a tool fails (its output is in the desktop's folder).
std::string german_speech(const DesktopSession& desktop, const std::string& sentence);

}  // namespace quillo::test
