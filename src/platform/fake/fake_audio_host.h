#pragma once
// An audio host that tests script: its devices, what each answers or fails, and the
// deliveries and errors of the running stream.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_host.h"

namespace quillo::platform {

struct FakeDeviceSpec {
  Result<std::string> name = std::string("Fake Microphone");
  Result<std::vector<ConfigRange>> ranges = std::vector<ConfigRange>{{8000, 48000, 1, SampleFormat::kF32}};
  Result<StreamConfig> default_config = StreamConfig{48000, 1, SampleFormat::kF32};
  std::optional<std::string> build_error;
  std::optional<std::string> start_error;
};

class FakeAudioHost : public AudioHost {
 public:
  FakeAudioHost();
  ~FakeAudioHost() override;

  // --- what the test controls
  void add_device(FakeDeviceSpec spec);
  void set_default_device(std::optional<std::size_t> index);
  void fail_device_list(std::string message);
  // Hands one delivery to every started, live stream; false when there is none.
  bool deliver(const std::vector<float>& samples);
  bool report_error(const std::string& message);

  // --- what the test reads
  // The configuration of the last stream built, and the device it was built on.
  std::optional<StreamConfig> last_config() const;
  std::optional<std::size_t> last_device() const;
  int live_streams() const;

  // --- AudioHost
  Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() override;
  std::shared_ptr<AudioDevice> default_input_device() override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quillo::platform
