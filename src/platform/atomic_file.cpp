#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/stored_file.h"
#include "platform/unique_fd.h"

namespace quillo::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::size_t kTemporaryRandomChars = 6;

Error errno_error(const std::string& what, const fs::path& path) {
  return make_error(what + " " + path.string() + ": " + std::strerror(errno));
}

std::string now_ms_text() {
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::to_string(ms);
}

void sync_directory(const fs::path& dir) {
  int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    ::close(dir_fd);
  }
}

}  // namespace

bool is_temporary_of(std::string_view name, std::string_view candidate) {
  if (candidate.size() != name.size() + kTemporaryInfix.size() + kTemporaryRandomChars) return false;
  if (candidate.substr(0, name.size()) != name) return false;
  if (candidate.substr(name.size(), kTemporaryInfix.size()) != kTemporaryInfix) return false;
  for (char c : candidate.substr(name.size() + kTemporaryInfix.size())) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<void> write_file_atomic(const fs::path& path, std::string_view content) {
  fs::path dir = path.parent_path();
  std::error_code ec;
  if (!dir.empty()) fs::create_directories(dir, ec);
  if (ec) return make_error("cannot create " + dir.string() + ": " + ec.message());

  std::string temp = path.string() + std::string(kTemporaryInfix) + std::string(kTemporaryRandomChars, 'X');
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno_error("cannot create a temporary file for", path);
  // A second descriptor of the same open file keeps the lock past the close below, up to
  // the rename, so that the clean-up of a later open (remove_stale_temporaries) can tell
  // this save, still running, from one that was cut off.
  UniqueFd lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (lock.get() >= 0) ::flock(lock.get(), LOCK_EX | LOCK_NB);
  bool written = write_all(fd, content) && fsync(fd) == 0;
  int saved_errno = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    saved_errno = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    errno = saved_errno;
    return errno_error("cannot write", path);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    saved_errno = errno;
    ::unlink(temp.c_str());
    errno = saved_errno;
    return errno_error("cannot replace", path);
  }
  sync_directory(dir);
  return ok();
}

Result<fs::path> keep_aside(const fs::path& path, std::string_view why) {
  fs::path aside = path.string() + ".corrupt-" + now_ms_text();
  if (std::rename(path.c_str(), aside.c_str()) != 0) return errno_error("cannot keep aside", path);
  std::fprintf(stderr, "%s could not be read (%.*s); kept it as %s\n", path.c_str(), static_cast<int>(why.size()),
               why.data(), aside.c_str());
  return aside;
}

Result<fs::path> keep_copy(const fs::path& path, std::string_view label) {
  fs::path copy = path.string() + "." + std::string(label) + "-" + now_ms_text();
  if (::link(path.c_str(), copy.c_str()) == 0) {
    sync_directory(path.parent_path());
    return copy;
  }
  if (errno == ENOENT || errno == EEXIST) return errno_error("cannot keep a copy of", path);
  // A file system without hard links: a copy, held to the bound of every stored file.
  auto content = read_stored_file(path);
  if (!content) return make_error("cannot keep a copy of " + path.string() + ": " + content.error());
  if (!*content) return make_error("cannot keep a copy of " + path.string() + ": it is gone");
  auto written = write_file_atomic(copy, **content);
  if (!written) return Error{written.error()};
  return copy;
}

}  // namespace quillo::platform
