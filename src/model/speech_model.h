#pragma once
// The speech model file: where it lives, whether it is there, and its one-time download
// from the backend's public storage with "model-download-progress" events.
#include <filesystem>
#include <string>

#include "shell/app.h"

namespace quillo::model {

inline constexpr char kModelRelativePath[] = "models/ggml-large-v3-turbo-q5_0.bin";

// <application data directory>/models/ggml-large-v3-turbo-q5_0.bin
Result<std::filesystem::path> model_file_path(const shell::App& app);

// True when the file status of the model path can be read (a link is followed).
Result<bool> check_model_status(const shell::App& app);

// Downloads from the built-in model URL unless the model is present.
Result<void> download_model(const shell::App& app);

// The same from `url`. The body goes to a temporary file in models/, is checked against
// the declared length and only then renamed to the model path, so a failed or cut-off
// download leaves no model file. One download runs at a time: a call made while another
// runs waits for it and shares its result.
Result<void> download_model_from(const shell::App& app, const std::string& url);

}  // namespace quillo::model
