#pragma once
// The speech model file: where it lives, whether it is there, and its one-time download
// from the backend's public storage with "model-download-progress" events.
#include <filesystem>
#include <functional>
#include <string>

#include "shell/app.h"

namespace quillo::model {

inline constexpr char kModelRelativePath[] = "models/ggml-large-v3-turbo-q5_0.bin";

// <application data directory>/models/ggml-large-v3-turbo-q5_0.bin
Result<std::filesystem::path> model_file_path(const shell::App& app);

// True when the model path (a link is followed) is a regular file that starts like a
// model (model_header.h). Reads only; anything else counts as absent.
Result<bool> check_model_status(const shell::App& app);

using DownloadDone = std::function<void(Result<void>)>;

// Downloads from the built-in model URL unless the model is present; `done` gets the
// result on a worker of the application's run time.
void download_model(const shell::App& app, DownloadDone done);

// The same from `url`. The body goes to a temporary file in models/ and is renamed to
// the model path only when its length is the declared one (or a chunked body ended
// properly) and it starts like a model, so a failed, cut-off or foreign download leaves
// no model file. One download runs at a time: a call made while another runs only adds
// its `done` to that download's, holding no thread, and shares its result.
void download_model_from(const shell::App& app, const std::string& url, DownloadDone done);

// The same, waiting on the calling thread (tools and tests; never on a worker).
Result<void> download_model_from(const shell::App& app, const std::string& url);

}  // namespace quillo::model
