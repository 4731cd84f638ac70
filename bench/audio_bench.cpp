// Resampling a minute of 48 kHz audio and the capture callback on 480-frame stereo
// deliveries, beside libsamplerate's linear converter on the same input.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <vector>

#include "audio/audio_input.h"
#include "audio/resample.h"

namespace {

std::vector<float> sine(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * std::sin(0.0576f * static_cast<float>(i));
  return x;
}

const std::vector<float>& minute_at_48k() {
  static const std::vector<float> x = sine(60 * 48000);
  return x;
}

void BM_ResampleTo16k(benchmark::State& state) {
  const auto& x = minute_at_48k();
  for (auto _ : state) benchmark::DoNotOptimize(quillo::audio::resample_to_16k(x, 48000));
  state.SetItemsProcessed(state.iterations() * x.size());
}
BENCHMARK(BM_ResampleTo16k)->Unit(benchmark::kMillisecond);

void BM_LibsamplerateLinear(benchmark::State& state) {
  const auto& x = minute_at_48k();
  std::vector<float> out(x.size() / 3 + 1);
  for (auto _ : state) {
    SRC_DATA data{};
    data.data_in = x.data();
    data.input_frames = static_cast<long>(x.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = 16000.0 / 48000.0;
    benchmark::DoNotOptimize(src_simple(&data, SRC_LINEAR, 1));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * x.size());
}
BENCHMARK(BM_LibsamplerateLinear)->Unit(benchmark::kMillisecond);

// A 10-minute recording's worth of deliveries into one buffer: growth included.
void BM_InputCallbackStereo480(benchmark::State& state) {
  const auto delivery = sine(960);
  for (auto _ : state) {
    quillo::audio::InputCallbackState cb{std::make_shared<quillo::session::Locked<std::vector<float>>>(),
                                         std::make_shared<std::atomic<std::uint32_t>>(0), 2};
    for (int i = 0; i < 10 * 60 * 100; ++i) quillo::audio::on_audio_input(cb, delivery);
    benchmark::DoNotOptimize(cb.audio_buffer->value.data());
    state.counters["buffer_bytes_per_mono_sample"] =
        static_cast<double>(cb.audio_buffer->value.capacity()) * sizeof(float) / cb.audio_buffer->value.size();
  }
  state.SetItemsProcessed(state.iterations() * 10 * 60 * 100 * delivery.size());
}
BENCHMARK(BM_InputCallbackStereo480)->Unit(benchmark::kMillisecond);

}  // namespace
