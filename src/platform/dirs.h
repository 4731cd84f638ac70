#pragma once
#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace quillo::platform {

// $XDG_DATA_HOME when it is absolute, else ~/.local/share (HOME, or the password
// database when HOME is unset or relative), joined with the identifier.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// A directory only this user can enter, for the temporary recording:
// $XDG_RUNTIME_DIR/quillo, else a 0700 directory "quillo-<uid>" in the temp directory.
// Refuses a directory that is a link, not owned by us, or open to others.
Result<std::filesystem::path> private_temp_dir();

}  // namespace quillo::platform
