#include "platform/linux/pulse_audio_host.h"

#include <pulse/pulseaudio.h>

#include <mutex>
#include <optional>

namespace quillo::platform {

namespace {

// Capture is delivered in 10 ms fragments; PulseAudio's own default is about two seconds,
// far too coarse for the level display and for the end of a recording.
constexpr std::uint32_t kFragmentMs = 10;

std::string pulse_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// One client connection with its own event thread. Every pa_* call is made with the
// loop's lock held; callbacks run on the loop thread with that lock held.
class Connection {
 public:
  static Result<std::shared_ptr<Connection>> open() {
    auto connection = std::shared_ptr<Connection>(new Connection());
    if (auto connected = connection->connect(); !connected) return Error{connected.error()};
    return connection;
  }

  ~Connection() {
    if (!loop_) return;
    if (context_) {
      pa_threaded_mainloop_lock(loop_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      pa_threaded_mainloop_unlock(loop_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  bool alive() {
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  struct Lock {
    explicit Lock(Connection& c) : loop(c.loop_) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  // Waits, with the lock held, until the operation has finished.
  void wait(pa_operation* operation) {
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(operation);
  }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

 private:
  Connection() : loop_(pa_threaded_mainloop_new()) {}

  Result<void> connect() {
    if (!loop_) return make_error("cannot create the PulseAudio event loop");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "quillo");
    if (!context_) return make_error("cannot create a PulseAudio context");
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<Connection*>(self)->signal(); }, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return make_error(pulse_error(context_));
    if (pa_threaded_mainloop_start(loop_) < 0) return make_error("cannot start the PulseAudio event loop");
    Lock lock(*this);
    for (;;) {
      auto state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return ok();
      if (!PA_CONTEXT_IS_GOOD(state)) return make_error(pulse_error(context_));
      pa_threaded_mainloop_wait(loop_);
    }
  }

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
};

struct SourceFacts {
  std::string name;         // PulseAudio's own identifier
  std::string description;  // what the user sees: the device's name here
  pa_sample_spec spec{};
  bool monitor = false;
};

SourceFacts facts_of(const pa_source_info* info) {
  return {info->name, info->description ? info->description : info->name, info->sample_spec,
          info->monitor_of_sink != PA_INVALID_INDEX};
}

class PulseStream : public InputStream {
 public:
  PulseStream(std::shared_ptr<Connection> connection, pa_stream* stream, std::string source, std::uint32_t rate,
              std::uint16_t channels, DataCallback on_data, ErrorCallback on_error)
      : connection_(std::move(connection)),
        stream_(stream),
        source_(std::move(source)),
        rate_(rate),
        channels_(channels),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {
    pa_stream_set_state_callback(stream_, &PulseStream::state_changed, this);
    pa_stream_set_read_callback(stream_, &PulseStream::readable, this);
  }

  // Callbacks run on the loop thread with its lock held, so once this has the lock and
  // has cleared them, none can run again.
  ~PulseStream() override {
    Connection::Lock lock(*connection_);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  Result<void> start() override {
    Connection::Lock lock(*connection_);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = rate_ * channels_ * sizeof(float) * kFragmentMs / 1000;
    // Without DONT_MOVE the server moves a stream whose source goes away to another one,
    // the speakers' monitor included, and the recording would go on with what it hears
    // there. With it, the stream fails and the error path reports it.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0) {
      return make_error(pulse_error(connection_->context()));
    }
    for (;;) {
      auto state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) {
        started_ = true;
        return ok();
      }
      if (!PA_STREAM_IS_GOOD(state)) return make_error(pulse_error(connection_->context()));
      pa_threaded_mainloop_wait(connection_->loop());
    }
  }

 private:
  static void state_changed(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    if (self->started_ && pa_stream_get_state(stream) == PA_STREAM_FAILED) {
      self->on_error_(pulse_error(self->connection_->context()));
    }
    self->connection_->signal();
  }

  static void readable(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    const void* bytes = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
      // A hole (no data but a size) is skipped: nothing was captured there.
      if (bytes) self->on_data_(std::span<const float>(static_cast<const float*>(bytes), size / sizeof(float)));
      pa_stream_drop(stream);
    }
  }

  std::shared_ptr<Connection> connection_;
  pa_stream* stream_;
  std::string source_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  bool started_ = false;
};

class PulseDevice : public AudioDevice {
 public:
  PulseDevice(std::shared_ptr<Connection> connection, SourceFacts facts)
      : connection_(std::move(connection)), facts_(std::move(facts)) {}

  Result<std::string> name() const override { return facts_.description; }

  // The server converts to any rate and format the client asks for, so one range covers
  // every rate, 16 kHz included, at the source's channel count.
  Result<std::vector<ConfigRange>> supported_input_configs() const override {
    return std::vector<ConfigRange>{{1, PA_RATE_MAX, channels(), SampleFormat::kF32}};
  }

  Result<StreamConfig> default_input_config() const override {
    return StreamConfig{facts_.spec.rate, channels(), SampleFormat::kF32};
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                          ErrorCallback on_error) const override {
    if (config.format != SampleFormat::kF32) return make_error("only 32-bit float capture is supported");
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec)) return make_error("invalid capture configuration");
    Connection::Lock lock(*connection_);
    pa_stream* stream = pa_stream_new(connection_->context(), "quillo recording", &spec, nullptr);
    if (!stream) return make_error(pulse_error(connection_->context()));
    return std::unique_ptr<InputStream>(std::make_unique<PulseStream>(
        connection_, stream, facts_.name, config.sample_rate, config.channels, std::move(on_data), std::move(on_error)));
  }

 private:
  std::uint16_t channels() const { return facts_.spec.channels == 0 ? 1 : facts_.spec.channels; }

  std::shared_ptr<Connection> connection_;
  SourceFacts facts_;
};

class PulseAudioHost : public AudioHost {
 public:
  Result<std::vector<std::shared_ptr<AudioDevice>>> input_devices() override {
    auto connection = connect();
    if (!connection) return Error{connection.error()};
    struct Listing {
      Connection* connection;
      std::vector<SourceFacts> sources;
    } listing{connection->get(), {}};
    {
      Connection::Lock lock(**connection);
      (*connection)->wait(pa_context_get_source_info_list(
          (*connection)->context(),
          [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* l = static_cast<Listing*>(data);
            if (eol == 0 && info) l->sources.push_back(facts_of(info));
            if (eol != 0) l->connection->signal();
          },
          &listing));
    }
    std::vector<std::shared_ptr<AudioDevice>> devices;
    for (auto& source : listing.sources) {
      // A monitor replays what a sink plays: not a microphone.
      if (!source.monitor) devices.push_back(std::make_shared<PulseDevice>(*connection, std::move(source)));
    }
    return devices;
  }

  std::shared_ptr<AudioDevice> default_input_device() override {
    auto connection = connect();
    if (!connection) return nullptr;
    struct Lookup {
      Connection* connection;
      std::string name;
      std::optional<SourceFacts> source;
    } lookup{connection->get(), {}, {}};
    Connection::Lock lock(**connection);
    (*connection)->wait(pa_context_get_server_info(
        (*connection)->context(),
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* l = static_cast<Lookup*>(data);
          if (info && info->default_source_name) l->name = info->default_source_name;
          l->connection->signal();
        },
        &lookup));
    if (lookup.name.empty()) return nullptr;
    (*connection)->wait(pa_context_get_source_info_by_name(
        (*connection)->context(), lookup.name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto* l = static_cast<Lookup*>(data);
          if (eol == 0 && info) l->source = facts_of(info);
          if (eol != 0) l->connection->signal();
        },
        &lookup));
    // The server falls back to a monitor when it has no real source; that is no microphone.
    if (!lookup.source || lookup.source->monitor) return nullptr;
    return std::make_shared<PulseDevice>(*connection, std::move(*lookup.source));
  }

 private:
  // One connection for the process, opened again after the server went away.
  Result<std::shared_ptr<Connection>> connect() {
    std::lock_guard lock(mutex_);
    if (connection_ && connection_->alive()) return connection_;
    auto opened = Connection::open();
    if (!opened) return opened;
    connection_ = *opened;
    return connection_;
  }

  std::mutex mutex_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace

std::shared_ptr<AudioHost> make_pulse_audio_host() { return std::make_shared<PulseAudioHost>(); }

}  // namespace quillo::platform
