// Latency from the second press of the shortcut to whisper-cli being started, for a 60 s
// recording captured at 48 kHz stereo: the real stop, resampling, WAV file and process
// runner, with a stand-in whisper-cli beside this program that stamps its start.
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "audio/recording_control.h"
#include "audio/transcription.h"
#include "bench_app.h"
#include "platform/fake/fake_audio_host.h"
#include "platform/fake/fake_typer.h"
#include "platform/linux/posix_process_runner.h"
#include "session/app_state.h"
#include "support/header_only_model.h"

namespace {

namespace fs = std::filesystem;
using namespace quillo;

constexpr int kRuns = 9;
constexpr int kRate = 48000;
constexpr int kFramesPerDelivery = 480;

}  // namespace

int main() {
  auto host = std::make_shared<platform::FakeAudioHost>();
  platform::FakeDeviceSpec microphone;
  microphone.ranges = std::vector<platform::ConfigRange>{{kRate, kRate, 2, platform::SampleFormat::kF32}};
  microphone.default_config = platform::StreamConfig{kRate, 2, platform::SampleFormat::kF32};
  host->add_device(microphone);
  host->set_default_device(0);
  platform::Services services;
  services.audio_host = host;
  services.process_runner = std::make_shared<platform::PosixProcessRunner>();
  services.make_typer = platform::fake_typer_factory(std::make_shared<platform::FakeTyperLog>());
  bench::BenchApp bench(std::move(services));
  auto& app = bench.app();
  app.state<session::AppState>()->auth_token->value = "bench-token";

  quillo::test::write_header_only_model(audio::model_path(bench.data_dir()));
  const fs::path stamp = bench.scratch() / "whisper-started";
  setenv("WHISPER_START_STAMP", stamp.c_str(), 1);

  std::vector<float> delivery(2 * kFramesPerDelivery);
  for (std::size_t i = 0; i < delivery.size(); ++i) delivery[i] = 0.3f * std::sin(0.0576f * static_cast<float>(i / 2));

  std::vector<double> latencies;
  for (int run = 0; run < kRuns; ++run) {
    fs::remove(stamp);
    audio::toggle_recording(app, false);
    for (int i = 0; i < 60 * kRate / kFramesPerDelivery; ++i) host->deliver(delivery);
    const auto pressed = bench::monotonic_ns();
    audio::toggle_recording(app, false);
    app.runtime().wait_idle();
    bench.backend().drain();
    long long started = 0;
    std::ifstream(stamp) >> started;
    if (started == 0) {
      std::fprintf(stderr, "the whisper-cli stand-in did not start in run %d\n", run + 1);
      return 1;
    }
    latencies.push_back(static_cast<double>(started - pressed) / 1e6);
  }
  std::string all;
  for (double ms : latencies) all += " " + std::to_string(ms).substr(0, 5);
  double mid = bench::median(latencies);
  std::printf("second press to whisper-cli started, 60 s at 48 kHz stereo: median %.2f ms of %d (%s)\n", mid, kRuns,
              all.c_str() + 1);
  std::printf("bench-result\twhisper-cli start after the second press (60 s, 48 kHz stereo)\t< 20 ms\t%.1f ms median of %d\t%s\n",
              mid, kRuns, mid < 20 ? "met" : "short");
  return 0;
}
