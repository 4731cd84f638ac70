#include "audio/recording_control.h"

#include <cstdio>

#include "audio/audio_input.h"
#include "audio/indicator_placement.h"
#include "audio/level_loop.h"
#include "audio/post_recording.h"
#include "audio/resample.h"
#include "audio/tray_status.h"
#include "base/unicode.h"
#include "config/user_settings.h"
#include "platform/services.h"

namespace quillo::audio {

namespace {

constexpr char kSignInRequest[] = "Bitte melde dich an, um quillo zu nutzen.";

bool signed_in(const session::AppState& state) {
  std::lock_guard lock(state->auth_token->mutex);
  const auto& token = state->auth_token->value;
  return token && !trim_white_space(*token).empty();
}

void set_tray_title(const shell::App& app, std::string_view title) {
  if (auto tray = main_tray_icon(app)) (void)tray->set_title(title);
}

void refuse_press(shell::App& app) {
  if (auto main = app.window_by_label("main")) {
    (void)main->show();
    (void)main->focus();
  }
  set_tray_title(app, " LOGIN");
  app.emit("transcription-error", kSignInRequest);
}

std::shared_ptr<platform::AudioDevice> choose_device(platform::AudioHost& host,
                                                     const std::optional<std::string>& device_name,
                                                     Result<void>& failure) {
  if (device_name) {
    auto devices = host.input_devices();
    if (!devices) {
      failure = make_error(devices.error());
      return nullptr;
    }
    for (auto& device : *devices) {
      auto name = device->name();
      if (name && *name == *device_name) return device;
    }
  }
  auto device = host.default_input_device();
  if (!device) failure = make_error("No input device available");
  return device;
}

Result<platform::StreamConfig> choose_config(const platform::AudioDevice& device) {
  auto ranges = device.supported_input_configs();
  if (!ranges) return make_error(ranges.error());
  for (const auto& range : *ranges) {
    if (range.min_rate <= kTargetRate && range.max_rate >= kTargetRate) {
      return platform::StreamConfig{kTargetRate, range.channels, range.format};
    }
  }
  auto fallback = device.default_input_config();
  if (!fallback) return make_error("No supported config found");
  return *fallback;
}

const char* busy_status(bool translation) { return translation ? "translating" : "optimizing"; }

// Only the indicator's page shows the mode and the status.
void emit_indicator_events(const shell::App& app, bool translation, const char* status) {
  app.emit("recording-mode", translation ? "translation" : "standard");
  app.emit("indicator-status", status);
}

std::optional<session::LiveRun> newest_run(const session::AppState& state) {
  std::lock_guard lock(state->newest_run.mutex);
  return state->newest_run.value;
}

// The end of a dictation's display.
void hide_indicator_and_reset_tray(const shell::App& app) {
  if (auto indicator = app.window_by_label("recording-indicator")) (void)indicator->hide();
  reset_tray(app);
}

// Sends the pages again what the start of the running recording told them.
void announce_running_recording(const shell::App& app) {
  const auto& state = app.state<session::AppState>();
  bool translation;
  {
    std::lock_guard lock(state->translation_mode.mutex);
    translation = state->translation_mode.value;
  }
  if (app.window_by_label("recording-indicator")) emit_indicator_events(app, translation, "recording");
  app.emit("recording-started", nullptr);
}

// A failed stop ends the display, unless an earlier recording's run still works: the
// display then shows the newest such run again, and that run's end resets it.
void end_failed_stop_display(const shell::App& app) {
  auto run = newest_run(app.state<session::AppState>());
  if (!run) {
    hide_indicator_and_reset_tray(app);
    return;
  }
  if (app.window_by_label("recording-indicator")) {
    emit_indicator_events(app, run->translation, busy_status(run->translation));
  }
  set_tray_title(app, " WORKING ...");
}

void start(shell::App& app, bool translation) {
  auto device_name = config::read_setting_text(app, config::kInputDeviceKey);
  if (device_name == "default") device_name.reset();
  const auto& state = app.state<session::AppState>();
  auto started = start_recording(state, app.state<platform::Services>().audio_host.get(), device_name, translation);
  if (!started) {
    std::fprintf(stderr, "Failed to start recording: %s\n", started.error().c_str());
    return;
  }
  if (auto indicator = app.window_by_label("recording-indicator")) {
    position_indicator_window(app, *indicator);
    emit_indicator_events(app, translation, "recording");
    (void)indicator->show();
  }
  const auto generation = state->recording_generation.load(std::memory_order_acquire);
  // The handles move into the task so that none outlives it on a worker.
  app.runtime().spawn([app, state, generation]() mutable {
    audio_level_loop(std::move(app), std::move(state), generation);
  });
  set_tray_title(app, " REC");
  app.emit("recording-started", nullptr);
}

void stop(shell::App& app) {
  const auto& state = app.state<session::AppState>();
  bool translation;
  {
    std::lock_guard lock(state->translation_mode.mutex);
    translation = state->translation_mode.value;
  }
  auto recording = stop_recording(state);
  if (!recording) {
    std::fprintf(stderr, "Failed to stop recording: %s\n", recording.error().c_str());
    end_failed_stop_display(app);
    emit_recording_finished(app, 0);
    return;
  }
  app.emit("indicator-status", busy_status(translation));
  set_tray_title(app, " WORKING ...");
  const auto generation = state->recording_generation.load(std::memory_order_acquire);
  {
    std::lock_guard lock(state->newest_run.mutex);
    state->newest_run.value = session::LiveRun{generation, translation};
  }
  emit_recording_finished(app, recording->size());
  app.runtime().spawn_serial([app, samples = std::move(*recording), translation, generation]() mutable {
    process_recording(std::move(app), std::move(samples), translation, generation);
  });
}

}  // namespace

void end_run_display(const shell::App& app, std::uint64_t generation) {
  const auto& state = app.state<session::AppState>();
  bool newer_run_works;
  {
    std::lock_guard lock(state->newest_run.mutex);
    auto& newest = state->newest_run.value;
    newer_run_works = newest && newest->generation != generation;
    if (!newer_run_works) newest.reset();
  }
  if (state->is_recording.load(std::memory_order_acquire)) {
    announce_running_recording(app);
  } else if (!newer_run_works) {
    hide_indicator_and_reset_tray(app);
  }
}

void toggle_recording(shell::App& app, bool translation) {
  if (!signed_in(app.state<session::AppState>())) {
    refuse_press(app);
    return;
  }
  if (app.state<session::AppState>()->is_recording.load(std::memory_order_acquire)) {
    stop(app);
  } else {
    start(app, translation);
  }
}

Result<void> start_recording(const session::AppState& state, platform::AudioHost* host,
                             const std::optional<std::string>& device_name, bool translation) {
  if (state->is_recording.load(std::memory_order_acquire)) return ok();
  if (!host) return make_error("No input device available");
  Result<void> failure;
  auto device = choose_device(*host, device_name, failure);
  if (!device) return failure;
  auto config = choose_config(*device);
  if (!config) return make_error(config.error());
  {
    std::lock_guard lock(state->sample_rate->mutex);
    state->sample_rate->value = config->sample_rate;
  }
  {
    std::lock_guard lock(state->translation_mode.mutex);
    state->translation_mode.value = translation;
  }
  if (config->format != platform::SampleFormat::kF32) {
    return make_error("Unsupported sample format (only F32 supported for MVP)");
  }
  auto callback_state =
      std::make_shared<InputCallbackState>(InputCallbackState{state->audio_buffer, state->audio_level, config->channels});
  auto stream = device->build_input_stream(
      *config, [callback_state](std::span<const float> samples) { on_audio_input(*callback_state, samples); },
      on_stream_error);
  if (!stream) return make_error(stream.error());
  if (auto running = (*stream)->start(); !running) return running;  // the stream is released on return
  {
    std::lock_guard lock(state->stream->mutex);
    state->stream->value = std::move(*stream);
  }
  state->recording_generation.fetch_add(1, std::memory_order_acq_rel);
  state->is_recording.store(true, std::memory_order_release);
  {
    std::lock_guard lock(state->audio_buffer->mutex);
    state->audio_buffer->value.clear();
  }
  return ok();
}

Result<std::vector<float>> stop_recording(const session::AppState& state) {
  if (!state->is_recording.load(std::memory_order_acquire)) return make_error("Not recording");
  {
    std::lock_guard lock(state->stream->mutex);
    state->stream->value.reset();
  }
  state->is_recording.store(false, std::memory_order_release);
  std::vector<float> samples;
  {
    std::lock_guard lock(state->audio_buffer->mutex);
    samples = state->audio_buffer->value;
  }
  std::uint32_t rate;
  {
    std::lock_guard lock(state->sample_rate->mutex);
    rate = state->sample_rate->value;
  }
  if (rate != kTargetRate && rate != 0) samples = resample_to_16k(samples, rate);
  if (is_silent(samples)) return make_error("Silence detected");
  return samples;
}

}  // namespace quillo::audio
