#include "platform/dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quillo::platform {

namespace fs = std::filesystem;

namespace {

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

// Creates `dir` with mode 0700 if missing and checks that it is ours alone.
Result<fs::path> ensure_private(const fs::path& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return make_error("cannot inspect " + dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    return make_error(dir.string() + " is not a private directory of this user");
  }
  return dir;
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
  fs::path runtime = env("XDG_RUNTIME_DIR");
  if (runtime.is_absolute()) {
    struct stat st {};
    if (stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ensure_private(runtime / "quillo");
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return ensure_private(temp / ("quillo-" + std::to_string(getuid())));
}

}  // namespace quillo::platform
