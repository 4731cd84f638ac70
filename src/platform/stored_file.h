#pragma once
// Reading the files the application keeps (settings, history) without trusting what stands
// in their place: never through a link, never blocking on a FIFO, never without a bound.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace quillo::platform {

// Far above anything the application writes (50 history items at the longest text a
// command takes, escaped), far below what would stall the main thread.
inline constexpr std::size_t kMaxStoredFileBytes = 32 * 1024 * 1024;

// The content of a regular file of at most `max_bytes`; nullopt when nothing is there; an
// error saying why when something is there that is not such a file or cannot be read.
Result<std::optional<std::string>> read_stored_file(const std::filesystem::path& path,
                                                    std::size_t max_bytes = kMaxStoredFileBytes);

// Removes the temporary files that saves of `path` left behind when they were cut off
// (see write_file_atomic); a save still in progress keeps its own.
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace quillo::platform
