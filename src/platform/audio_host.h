#pragma once
// Audio capture: input devices, their configurations and capture streams. The Linux
// implementation speaks to PulseAudio; tests use platform/fake.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillo::platform {

enum class SampleFormat { kF32, kI16, kI32, kU8 };

// A range of rates that a device can capture at with one channel count and format.
struct ConfigRange {
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  std::uint16_t channels = 1;
  SampleFormat format = SampleFormat::kF32;
};

struct StreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  SampleFormat format = SampleFormat::kF32;
};

// One delivery: interleaved frames at the configured rate and channel count.
using DataCallback = std::function<void(std::span<const float> samples)>;
using ErrorCallback = std::function<void(const std::string& message)>;

// A capture stream. Destroying it stops capture: no callback of the stream runs after
// the destructor has returned.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Result<void> start() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual Result<std::string> name() const = 0;
  virtual Result<std::vector<ConfigRange>> supported_input_configs() const = 0;
  virtual Result<StreamConfig> default_input_config() const = 0;
  // Only F32 streams are built; the callbacks may run on any thread of the host.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                  ErrorCallback on_error) const = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The devices that can capture, in the order the system reports them.
  virtual Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() = 0;
  // nullptr when the system has no default input device.
  virtual std::shared_ptr<AudioDevice> default_input_device() = 0;
};

}  // namespace quillo::platform
