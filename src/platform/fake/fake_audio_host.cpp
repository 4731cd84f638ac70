#include "platform/fake/fake_audio_host.h"

#include <algorithm>
#include <mutex>

namespace quillo::platform {

namespace {
class FakeStream;
}

struct FakeAudioHost::Shared {
  // Held while a callback runs, so that a stream's destructor waits for it.
  mutable std::recursive_mutex mutex;
  std::vector<FakeDeviceSpec> devices;
  std::optional<std::size_t> default_index;
  std::optional<std::string> list_error;
  std::vector<FakeStream*> streams;
  std::optional<StreamConfig> last_config;
  std::optional<std::size_t> last_device;
};

namespace {

class FakeStream : public InputStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioHost::Shared> shared, std::optional<std::string> start_error,
             DataCallback on_data, ErrorCallback on_error)
      : shared_(std::move(shared)),
        start_error_(std::move(start_error)),
        on_data(std::move(on_data)),
        on_error(std::move(on_error)) {
    std::lock_guard lock(shared_->mutex);
    shared_->streams.push_back(this);
  }
  ~FakeStream() override {
    std::lock_guard lock(shared_->mutex);
    std::erase(shared_->streams, this);
  }
  Result<void> start() override {
    if (start_error_) return make_error(*start_error_);
    std::lock_guard lock(shared_->mutex);
    started = true;
    return ok();
  }

  std::shared_ptr<FakeAudioHost::Shared> shared_;
  std::optional<std::string> start_error_;
  DataCallback on_data;
  ErrorCallback on_error;
  bool started = false;
};

class FakeDevice : public AudioDevice {
 public:
  FakeDevice(std::shared_ptr<FakeAudioHost::Shared> shared, std::size_t index)
      : shared_(std::move(shared)), index_(index) {}

  Result<std::string> name() const override { return spec().name; }
  Result<std::vector<ConfigRange>> supported_input_configs() const override { return spec().ranges; }
  Result<StreamConfig> default_input_config() const override { return spec().default_config; }
  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                          ErrorCallback on_error) const override {
    FakeDeviceSpec s = spec();
    if (s.build_error) return make_error(*s.build_error);
    {
      std::lock_guard lock(shared_->mutex);
      shared_->last_config = config;
      shared_->last_device = index_;
    }
    return std::unique_ptr<InputStream>(
        std::make_unique<FakeStream>(shared_, s.start_error, std::move(on_data), std::move(on_error)));
  }

 private:
  FakeDeviceSpec spec() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->devices.at(index_);
  }
  std::shared_ptr<FakeAudioHost::Shared> shared_;
  std::size_t index_;
};

}  // namespace

FakeAudioHost::FakeAudioHost() : shared_(std::make_shared<Shared>()) {}
FakeAudioHost::~FakeAudioHost() = default;

void FakeAudioHost::add_device(FakeDeviceSpec spec) {
  std::lock_guard lock(shared_->mutex);
  shared_->devices.push_back(std::move(spec));
}

void FakeAudioHost::set_default_device(std::optional<std::size_t> index) {
  std::lock_guard lock(shared_->mutex);
  shared_->default_index = index;
}

void FakeAudioHost::fail_device_list(std::string message) {
  std::lock_guard lock(shared_->mutex);
  shared_->list_error = std::move(message);
}

bool FakeAudioHost::deliver(const std::vector<float>& samples) {
  std::lock_guard lock(shared_->mutex);
  bool delivered = false;
  for (FakeStream* stream : shared_->streams) {
    if (!stream->started) continue;
    stream->on_data(samples);
    delivered = true;
  }
  return delivered;
}

bool FakeAudioHost::report_error(const std::string& message) {
  std::lock_guard lock(shared_->mutex);
  bool reported = false;
  for (FakeStream* stream : shared_->streams) {
    if (!stream->started) continue;
    stream->on_error(message);
    reported = true;
  }
  return reported;
}

std::optional<StreamConfig> FakeAudioHost::last_config() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->last_config;
}

std::optional<std::size_t> FakeAudioHost::last_device() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->last_device;
}

int FakeAudioHost::live_streams() const {
  std::lock_guard lock(shared_->mutex);
  return static_cast<int>(shared_->streams.size());
}

Result<std::vector<std::shared_ptr<AudioDevice>>> FakeAudioHost::input_devices() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->list_error) return make_error(*shared_->list_error);
  std::vector<std::shared_ptr<AudioDevice>> devices;
  for (std::size_t i = 0; i < shared_->devices.size(); ++i) devices.push_back(std::make_shared<FakeDevice>(shared_, i));
  return devices;
}

std::shared_ptr<AudioDevice> FakeAudioHost::default_input_device() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->default_index || *shared_->default_index >= shared_->devices.size()) return nullptr;
  return std::make_shared<FakeDevice>(shared_, *shared_->default_index);
}

}  // namespace quillo::platform
