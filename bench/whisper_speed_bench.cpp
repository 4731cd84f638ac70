// whisper-cli's wait on the CPU: the built program with the application's own arguments
// (as whisper_arguments builds them) and with the "-t 4" of the original argument list, on
// 5 s of German speech and a model file of the real model's dimensions (header only: the
// program computes with zero tensors of the real sizes). More programs to set beside it
// come as label=path arguments; one labelled "portable" is the goal's baseline.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/transcription.h"
#include "bench_app.h"
#include "support/header_only_model.h"
#include "platform/linux/posix_process_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace quillo;

constexpr int kRuns = 3;
constexpr char kSpeech[] =
    "Hier ist ein kurzes Diktat für die Messung. Die Besprechung am Donnerstag beginnt um zehn Uhr, "
    "bitte bringt die Unterlagen mit.";

struct Program {
  std::string label;
  fs::path path;
};

struct Timing {
  std::vector<double> encode_s, total_s;
};

// "encode time =   1234.56 ms" and the like from whisper_print_timings.
std::optional<double> seconds_after(const std::string& log, const std::string& key) {
  auto at = log.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(log.c_str() + at + key.size(), nullptr) / 1000.0;
}

bool run_tool(platform::ProcessRunner& runner, const fs::path& program, std::vector<std::string> args) {
  auto out = runner.run({program, std::move(args), std::chrono::seconds(60)});
  if (out.ok() && out->exit_code == 0) return true;
  std::fprintf(stderr, "%s failed: %s\n", program.c_str(), out.ok() ? out->stderr_bytes.c_str() : out.error().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Program> programs = {{"this build", fs::path(QUILLO_SOURCE_DIR) / "bin" / "whisper-cli"}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "usage: %s [label=whisper-cli ...]\n", argv[0]);
      return 2;
    }
    programs.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
  }
  for (const auto& p : programs) {
    if (!fs::exists(p.path)) {
      std::fprintf(stderr, "%s is missing (make whisper)\n", p.path.c_str());
      return 1;
    }
  }

  // The fixture lives in a scratch folder of its own, never in a user's models/.
  std::string scratch_pattern = (fs::temp_directory_path() / "whisper-speed-XXXXXX").string();
  if (!mkdtemp(scratch_pattern.data())) return 1;
  const fs::path scratch = scratch_pattern;
  const fs::path model = scratch / audio::kModelFileName;
  const fs::path wav = scratch / "murmo_rec.wav";
  test::write_header_only_model(model, test::kLargeV3TurboQ5);
  platform::PosixProcessRunner runner;
  const fs::path speech = scratch / "speech.wav";
  if (!run_tool(runner, "/usr/bin/espeak-ng", {"-v", "de", "-w", speech.string(), kSpeech}) ||
      !run_tool(runner, "/usr/bin/sox",
                {speech.string(), "-r", "16000", "-c", "1", "-b", "16", wav.string(), "pad", "0", "5", "trim", "0", "5"})) {
    fs::remove_all(scratch);
    return 1;
  }

  const std::vector<std::string> app_args = audio::whisper_arguments(model.native(), wav.native());
  std::vector<std::string> four = app_args;
  four.at(11) = "4";
  const std::string app_threads = app_args.at(11);
  struct Config {
    const Program* program;
    const std::vector<std::string>* args;
    std::string name;
  };
  std::vector<Config> configs;
  for (const auto& p : programs) {
    configs.push_back({&p, &app_args, p.label + ", -t " + app_threads});
    if (app_threads != "4") configs.push_back({&p, &four, p.label + ", -t 4"});
  }

  // In turns, so that a change in the machine's load falls on every configuration alike.
  std::map<std::string, Timing> timings;
  for (int run = 0; run < kRuns; ++run) {
    for (const auto& c : configs) {
      auto out = runner.run({c.program->path, *c.args, std::chrono::minutes(10)});
      auto encode = out.ok() ? seconds_after(out->stderr_bytes, "encode time =") : std::nullopt;
      auto total = out.ok() ? seconds_after(out->stderr_bytes, "total time =") : std::nullopt;
      if (!out.ok() || out->exit_code != 0 || !encode || !total) {
        std::fprintf(stderr, "%s: no timings\n%s\n", c.name.c_str(), out.ok() ? out->stderr_bytes.c_str() : out.error().c_str());
        fs::remove_all(scratch);
        return 1;
      }
      timings[c.name].encode_s.push_back(*encode);
      timings[c.name].total_s.push_back(*total);
      fs::remove(wav.native() + ".txt");
    }
  }
  fs::remove_all(scratch);

  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("whisper-cli on 5 s of speech, large-v3-turbo q5_0 dimensions, %u cores, medians of %d:\n", cores, kRuns);
  for (const auto& c : configs) {
    std::printf("  %-40s encode %6.2f s  total %6.2f s\n", c.name.c_str(), bench::median(timings[c.name].encode_s),
                bench::median(timings[c.name].total_s));
  }

  const std::string ours = "this build, -t " + app_threads;
  std::string baseline = "this build, -t 4";
  for (const auto& p : programs) {
    if (p.label == "portable") baseline = "portable, -t 4";
  }
  if (!timings.count(baseline)) baseline = ours;  // a machine of 4 CPUs: the same list
  double total = bench::median(timings[ours].total_s), base = bench::median(timings[baseline].total_s);
  std::string others;
  for (const auto& c : configs) {
    if (c.name == ours) continue;
    char one[160];
    std::snprintf(one, sizeof one, "; %s %.2f s (encode %.2f s)", c.name.c_str(), bench::median(timings[c.name].total_s),
                  bench::median(timings[c.name].encode_s));
    others += one;
  }
  std::printf("bench-result\twhisper-cli on 5 s of speech, real-dimension model (%u cores)\ttotal <= 0.55 x %s\t"
              "%s: total %.2f s, encode %.2f s, ratio %.2f (median of %d%s)\t%s\n",
              cores, baseline.c_str(), ours.c_str(), total, bench::median(timings[ours].encode_s), total / base, kRuns,
              others.c_str(), total <= 0.55 * base ? "met" : "short");
  return 0;
}
