#pragma once
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace quillo::platform {

// $XDG_DATA_HOME when it is absolute, else ~/.local/share (HOME, or the password
// database when HOME is unset or relative), joined with the identifier.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// This process's own directory for the temporary recording and the tray images: a fresh
// "quillo-run-XXXXXX" that mkdtemp makes (mode 0700) in $XDG_RUNTIME_DIR, or in the temp
// directory when that is unset. Never one that someone else made or planted, since mkdtemp
// only creates. Made at the first call, and again when it has gone; locked for as long as
// this process runs, so that another quillo never takes it for a stale one.
Result<std::filesystem::path> private_temp_dir();

// Removes this process's directory and what it holds (also done at a normal exit), unless
// it is to be kept.
void remove_private_temp_dir();

// Leaves this process's directory in place at exit: it holds what the next start must undo.
void keep_private_temp_dir();

// At start: removes the directories that earlier runs left (killed, or ended without their
// exit step), that is entries of our name pattern, owned by us, mode 0700, not a link,
// that no running quillo holds. Each is handed to `before_removal` first, so that what an
// earlier run left to undo there can be undone; one it returns false for stays for the next
// start.
void remove_stale_private_dirs(const std::function<bool(const std::filesystem::path&)>& before_removal = {});

}  // namespace quillo::platform
