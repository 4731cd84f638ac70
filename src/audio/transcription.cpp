#include "audio/transcription.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "audio/cloud_polish.h"
#include "base/stored_text.h"
#include "base/unicode.h"
#include "config/app_context.h"
#include "platform/dirs.h"
#include "platform/services.h"

namespace quillo::audio {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string failure_reason(const platform::ProcessOutput& out, std::chrono::milliseconds timeout) {
  std::string stderr_text = collected_output(out.stderr_bytes);
  if (!out.timed_out) return stderr_text;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  return "whisper-cli did not finish within " + std::to_string(seconds) + " s and was stopped\n" + stderr_text;
}

}  // namespace

fs::path model_path(const fs::path& data_dir) { return data_dir / "models" / kModelFileName; }

int whisper_thread_count(const cpu_set_t& affinity) { return std::clamp(CPU_COUNT(&affinity), 1, 16); }

int whisper_thread_count() {
  cpu_set_t affinity;
  CPU_ZERO(&affinity);
  if (sched_getaffinity(0, sizeof affinity, &affinity) != 0) {
    // More CPUs than a cpu_set_t holds: far past the cap.
    return errno == EINVAL ? 16 : 1;
  }
  return whisper_thread_count(affinity);
}

std::vector<std::string> whisper_arguments(std::string_view model_path, std::string_view wav_path) {
  return {"-m",     std::string(model_path),
          "-f",     std::string(wav_path),
          "--no-timestamps",
          "--language", "de",
          "--prompt", kWhisperPrompt,
          "-otxt",
          "-t",     std::to_string(whisper_thread_count()),
          "--beam-size", "5",
          "--best-of", "5",
          "--max-len", "60",
          "--word-thold", "0.01"};
}

std::chrono::milliseconds whisper_timeout(std::uint64_t duration_ms) {
  return std::chrono::milliseconds(60000 + 5 * duration_ms);
}

std::string collected_output(std::string_view bytes) {
  std::string collected;
  collected.reserve(bytes.size() + bytes.size() / 16 + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool line_end = bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
    if (!line_end) continue;
    collected.append(bytes.substr(start, i + 1 - start));
    collected += '\n';
    start = i + 1;
  }
  if (start < bytes.size()) {
    collected.append(bytes.substr(start));
    collected += '\n';
  }
  return to_utf8_lossy(collected);
}

Result<std::string> run_whisper(platform::ProcessRunner& runner, const WhisperRun& run) {
  auto out = runner.run({run.program, whisper_arguments(run.model.native(), run.wav_path), run.timeout});
  if (!out) return Error{out.error()};
  if (!out->exit_code || *out->exit_code != 0) return make_error("Whisper failed: " + failure_reason(*out, run.timeout));

  fs::path transcript_file = run.wav_path + ".txt";
  std::string transcript;
  if (auto text = read_whole_file(transcript_file); text && is_valid_utf8(*text)) {
    std::error_code ignored;
    fs::remove(transcript_file, ignored);
    transcript = std::move(*text);
  } else {
    transcript = collected_output(out->stdout_bytes);
  }
  return std::string(trim_white_space(transcript));
}

Result<std::string> transcribe_recording(shell::App& app, const std::string& wav_path, std::uint64_t duration_ms,
                                         bool translation) {
  auto data_dir = platform::app_data_dir(config::kIdentifier);
  if (!data_dir) return Error{data_dir.error()};
  fs::path model = model_path(*data_dir);
  if (!file_exists(model)) {
    return make_error("Model not found at " + to_utf8_lossy(model.string()) +
                      ". Please restart the app to download it.");
  }
  auto program = platform::resolve_sidecar(kWhisperProgram);
  if (!program) return Error{program.error()};
  auto& runner = app.state<platform::Services>().process_runner;
  if (!runner) return make_error("no process runner is available");

  auto transcript = run_whisper(*runner, {*program, model, wav_path, whisper_timeout(duration_ms)});
  if (!transcript) return transcript;
  // Neither sent, typed nor stored: the history could not be read back.
  if (!fits_stored_limit(*transcript)) {
    return make_error("The transcript is " + longer_than_stored_limit() + " (" + std::to_string(transcript->size()) +
                      " bytes from whisper-cli)");
  }
  return finish_transcript(app, *transcript, translation, duration_ms);
}

}  // namespace quillo::audio
