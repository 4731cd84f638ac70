#pragma once
// Whole-file saves that never leave a partial file behind, and keeping aside a file that
// cannot be read so that replacing it loses nothing.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quillo::platform {

// Writes all of `content` to `fd`, resuming after interruptions; false with errno set.
bool write_all(int fd, std::string_view content);

// Writes a temporary file beside `path`, fsyncs it, renames it over `path` and fsyncs
// the directory. Creates missing parent directories. On failure the old file is whole.
// The temporary file stays locked (flock) until the rename.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Whether `candidate` is the name of a temporary file of a save of `name`: "<name>.tmp-"
// followed by the six letters or digits of mkstemp.
bool is_temporary_of(std::string_view name, std::string_view candidate);

// Renames `path` to "<path>.corrupt-<ms since epoch>" and writes one line to stderr.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path, std::string_view why);

// Keeps `path` whole as "<path>.<label>-<ms since epoch>" while it stays in place: a second
// link to the same file (saves replace files by rename, never write into them), or a copy
// where the file system has no links.
Result<std::filesystem::path> keep_copy(const std::filesystem::path& path, std::string_view label);

}  // namespace quillo::platform
