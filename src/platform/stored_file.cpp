#include "platform/stored_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/unique_fd.h"

namespace quillo::platform {

namespace fs = std::filesystem;

namespace {

// Why a file of this mode is not read; empty for a regular file.
std::string refusal(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISLNK(mode)) return "it is a symbolic link";
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is a device";
}

std::string too_large(std::size_t max_bytes) {
  if (max_bytes % (1024 * 1024) == 0) return "it is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB";
  return "it is larger than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

Result<std::optional<std::string>> read_stored_file(const fs::path& path, std::size_t max_bytes) {
  // Looked at first so that nothing but a regular file is ever opened (opening a device
  // can have effects of its own), then checked again on the open descriptor.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) {
    // A file where a directory of the path should be leaves no place for this one either.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return make_error(std::strerror(errno));
  }
  if (auto why = refusal(seen.st_mode); !why.empty()) return make_error(why);

  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    if (errno == ELOOP) return make_error(refusal(S_IFLNK));
    return make_error(std::strerror(errno));
  }
  UniqueFd closer(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return make_error(std::strerror(errno));
  if (auto why = refusal(opened.st_mode); !why.empty()) return make_error(why);
  if (static_cast<std::uintmax_t>(opened.st_size) > max_bytes) return make_error(too_large(max_bytes));

  std::string content;
  content.reserve(static_cast<std::size_t>(opened.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(std::strerror(errno));
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) return make_error(too_large(max_bytes));
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

void remove_stale_temporaries(const fs::path& path) {
  std::string name = path.filename().string();
  std::error_code ec;
  fs::directory_iterator it(path.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& candidate = it->path();
    if (!is_temporary_of(name, candidate.filename().string())) continue;
    int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;  // a link or something else that no save of ours made
    UniqueFd closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The save that made it holds this lock until its rename; a cut-off one holds nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(candidate.c_str());
  }
}

}  // namespace quillo::platform
