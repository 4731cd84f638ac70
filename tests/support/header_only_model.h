#pragma once
// A speech model file of a few tens of kilobytes that tests put in place of the real one:
// the ggml header, the hyper-parameters, the mel filters and a byte-level vocabulary,
// without tensors. The real whisper-cli loads it as an empty model for testing, and the
// application's model check accepts it.
#include <filesystem>
#include <string>

namespace quillo::test {

std::string header_only_model();

// Writes it to `path`, creating the missing parent directories.
void write_header_only_model(const std::filesystem::path& path);

}  // namespace quillo::test
