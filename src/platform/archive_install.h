#pragma once
// Installing an update archive (.tar.gz of the installed files): unpacked into a staging
// directory beside the installation, then swapped in by rename. Any refused entry, or
// any failure before the swap, leaves the installation as it was.
#include <filesystem>

#include "base/result.h"

namespace quillo::platform {

// Refuses entries that would land outside `install_dir`: absolute paths, "..", links
// whose target leaves it, and anything but files, directories and links.
Result<void> install_archive(const std::filesystem::path& archive, const std::filesystem::path& install_dir);

// The directory of the running executable.
Result<std::filesystem::path> installation_dir();

}  // namespace quillo::platform
