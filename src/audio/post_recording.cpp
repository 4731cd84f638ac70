#include "audio/post_recording.h"

#include <cstdio>
#include <string>

#include "audio/recording_control.h"
#include "audio/transcription.h"
#include "audio/wav_file.h"
#include "platform/dirs.h"
#include "platform/services.h"
#include "platform/typer.h"

namespace quillo::audio {

namespace {

void log_line(const std::string& prefix, const std::string& message) {
  std::string line = prefix + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Result<std::filesystem::path> write_recording(const std::vector<float>& samples) {
  auto dir = platform::private_temp_dir();
  if (!dir) return Error{dir.error()};
  auto path = *dir / kWavFileName;
  if (auto written = write_wav(path, samples); !written) return Error{written.error()};
  return path;
}

// The failure message, if typing did not happen.
std::optional<std::string> type_into_focused_app(shell::App& app, const std::string& text) {
  auto& make_typer = app.state<platform::Services>().make_typer;
  if (!make_typer) return "Failed to initialize keyboard input: no keyboard input layer";
  auto typer = make_typer();
  if (!typer) return "Failed to initialize keyboard input: " + typer.error();
  if (text.empty()) return std::nullopt;
  if (auto typed = (*typer)->type_text(text); !typed) return "Failed to type text: " + typed.error();
  return std::nullopt;
}

// Decided on the main thread, where recordings start and stop, after the outcome events.
void end_dictation(const shell::App& app, std::uint64_t generation) {
  app.run_on_main([app, generation] { end_run_display(app, generation); });
}

}  // namespace

void process_recording(shell::App app, std::vector<float> samples, bool translation, std::uint64_t generation) {
  auto wav = write_recording(samples);
  if (!wav) {
    std::string message = "Failed to save wav: " + wav.error();
    log_line("", message);
    app.emit("transcription-error", message);
    end_dictation(app, generation);
    return;
  }
  app.emit("transcription-started", nullptr);
  std::uint64_t duration = duration_ms(samples.size());
  samples = {};  // the file holds them now

  auto text = transcribe_recording(app, wav->native(), duration, translation);
  if (!text) {
    log_line("Transcription failed: ", text.error());
    app.emit("transcription-error", text.error());
  } else {
    app.emit("transcription-success", *text);
    if (auto failure = type_into_focused_app(app, *text)) {
      log_line("Failed to type text: ", *failure);
      app.emit("injection-error", *failure);
    }
  }

  end_dictation(app, generation);
}

}  // namespace quillo::audio
