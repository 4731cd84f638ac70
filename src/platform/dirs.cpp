#include "platform/dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace quillo::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunDirPrefix = "quillo-run-";
constexpr std::size_t kMkdtempSuffix = 6;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Result<fs::path> home_dir() {
  fs::path home = env("HOME");
  if (home.is_absolute()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      fs::path(found->pw_dir).is_absolute()) {
    return fs::path(found->pw_dir);
  }
  return make_error("could not determine the home directory: HOME is unset and the user has no home entry");
}

fs::path run_dir_base() {
  fs::path runtime = env("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime.is_absolute() && stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

bool is_run_dir_name(const std::string& name) {
  if (name.size() != kRunDirPrefix.size() + kMkdtempSuffix || name.compare(0, kRunDirPrefix.size(), kRunDirPrefix))
    return false;
  for (std::size_t i = kRunDirPrefix.size(); i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

bool is_private_dir_of_ours(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

// The directory behind `fd` is still the one at `path`.
bool still_at(int fd, const fs::path& path) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino && is_private_dir_of_ours(named);
}

// A directory and the lock on it, which tells other runs that it is in use. The lock
// goes with the process, so a killed run's directory is free for the next start to remove.
struct RunDir {
  fs::path path;
  int fd = -1;
  pid_t owner = -1;  // a forked child that exits does not remove its parent's folder
};

void release(RunDir& dir) {
  if (dir.fd >= 0) ::close(dir.fd);
  dir = {};
}

Result<RunDir> make_run_dir() {
  fs::path base = run_dir_base();
  // A remover of stale directories holds the lock while it removes one, so a directory
  // that is gone once the lock is ours was taken for stale in the moment after mkdtemp.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string pattern = (base / (std::string(kRunDirPrefix) + std::string(kMkdtempSuffix, 'X'))).string();
    if (!::mkdtemp(pattern.data())) {
      return make_error("cannot create a private directory in " + base.string() + ": " + std::strerror(errno));
    }
    RunDir dir{pattern, ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), ::getpid()};
    if (dir.fd < 0) {
      int error = errno;
      ::rmdir(pattern.c_str());
      return make_error("cannot open " + pattern + ": " + std::strerror(error));
    }
    int locked;
    do locked = ::flock(dir.fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked == 0 && still_at(dir.fd, dir.path)) return dir;
    release(dir);
  }
  return make_error("the private directory in " + base.string() + " was removed as soon as it was made");
}

struct RunDirState {
  std::mutex mutex;
  RunDir dir;
  bool exit_hook = false;
  bool keep = false;
};

// Never destroyed: workers may still ask for the directory while the process exits.
RunDirState& run_dir_state() {
  static auto* state = new RunDirState;
  return *state;
}

}  // namespace

Result<fs::path> app_data_dir(std::string_view identifier) {
  fs::path base = env("XDG_DATA_HOME");
  if (!base.is_absolute()) {
    auto home = home_dir();
    if (!home) return Error{home.error()};
    base = *home / ".local" / "share";
  }
  return base / std::string(identifier);
}

Result<fs::path> private_temp_dir() {
  auto& state = run_dir_state();
  std::lock_guard lock(state.mutex);
  if (state.dir.fd >= 0 && still_at(state.dir.fd, state.dir.path)) return state.dir.path;
  release(state.dir);
  auto made = make_run_dir();
  if (!made) return Error{made.error()};
  state.dir = std::move(*made);
  state.keep = false;
  if (!state.exit_hook) state.exit_hook = std::atexit(remove_private_temp_dir) == 0;
  return state.dir.path;
}

void remove_private_temp_dir() {
  auto& state = run_dir_state();
  std::lock_guard lock(state.mutex);
  if (state.dir.fd < 0 || state.dir.owner != ::getpid() || state.keep) return;
  std::error_code ignored;
  if (still_at(state.dir.fd, state.dir.path)) fs::remove_all(state.dir.path, ignored);
  release(state.dir);
}

void keep_private_temp_dir() {
  auto& state = run_dir_state();
  std::lock_guard lock(state.mutex);
  state.keep = true;
}

void remove_stale_private_dirs(const std::function<bool(const fs::path&)>& before_removal) {
  fs::path base = run_dir_base();
  std::error_code ec;
  std::vector<fs::path> candidates;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_run_dir_name(it->path().filename().string())) candidates.push_back(it->path());
  }
  for (const auto& path : candidates) {
    // O_NOFOLLOW and O_DIRECTORY: a link or a file of that name is not ours to remove.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && still_at(fd.get(), path)) {
      if (before_removal && !before_removal(path)) continue;
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }
}

}  // namespace quillo::platform
