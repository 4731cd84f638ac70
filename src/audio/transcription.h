#pragma once
// Local speech to text: whisper-cli on the recorded WAV file.
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_runner.h"
#include "shell/app.h"

namespace quillo::audio {

inline constexpr char kWhisperProgram[] = "whisper-cli";
inline constexpr char kModelFileName[] = "ggml-large-v3-turbo-q5_0.bin";
inline constexpr char kWhisperPrompt[] = "Hier ist ein Diktat. Bitte schreibe genau was gesagt wird.";

// <data dir>/models/<model file>.
std::filesystem::path model_path(const std::filesystem::path& data_dir);

// Threads for whisper-cli: the CPUs in `affinity`, at least 1 and at most 16. Here the
// whole model runs on the CPU, so every core the process may use shortens the wait; ggml's
// encoder gains nothing past 16.
int whisper_thread_count(const cpu_set_t& affinity);
// The same for the CPUs the calling thread may run on.
int whisper_thread_count();

// The program's command line after its name. The paths are passed as their own bytes.
std::vector<std::string> whisper_arguments(std::string_view model_path, std::string_view wav_path);

// Long enough for a slow machine, short enough that a hung run does not hold back every
// later dictation: one minute plus five times the recording.
std::chrono::milliseconds whisper_timeout(std::uint64_t duration_ms);

// A stream as collected: each line (ending in a line feed, a lone carriage return, or the
// end of the data) followed by one more line feed, read as UTF-8 with replacement.
std::string collected_output(std::string_view bytes);

struct WhisperRun {
  std::filesystem::path program;
  std::filesystem::path model;
  std::string wav_path;
  std::chrono::milliseconds timeout;
};

// Runs the program and returns the trimmed transcript: the "<wav>.txt" file it wrote
// (read as strict UTF-8, then removed), else its standard output.
Result<std::string> run_whisper(platform::ProcessRunner& runner, const WhisperRun& run);

// The dictation's final text from the WAV file at `wav_path`. A transcript longer than the
// history can store (kMaxStoredTextBytes) fails the dictation.
Result<std::string> transcribe_recording(shell::App& app, const std::string& wav_path, std::uint64_t duration_ms,
                                         bool translation);

}  // namespace quillo::audio
