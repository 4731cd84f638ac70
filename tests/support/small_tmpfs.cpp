#include "support/small_tmpfs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/unique_fd.h"

namespace quillo::test {

namespace fs = std::filesystem;

namespace {

constexpr char kFiller[] = ".filler";
// Set for the second run of a program that had no right to mount.
constexpr char kInUserNamespace[] = "QUILLO_TEST_IN_USER_NAMESPACE";

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> enter_private_mount_namespace() {
  // Only the calling thread moves; WebKit's allocator has started one of its own by now,
  // which touches no file, and every thread started later follows the main one.
  if (::unshare(CLONE_NEWNS) != 0) {
    if (errno != EPERM || std::getenv(kInUserNamespace)) return errno_text("unshare(CLONE_NEWNS)");
    // Without the right to mount: the program again, in a user namespace where this user has it.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::error_code ec;
    std::vector<std::string> args = {"/usr/bin/unshare", "--map-current-user", "--keep-caps", "--mount", "--",
                                     fs::read_symlink("/proc/self/exe", ec).string()};
    bool first = true;
    for (std::string arg; std::getline(cmdline, arg, '\0'); first = false) {
      if (!first) args.push_back(arg);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::setenv(kInUserNamespace, "1", 1);
    ::execv(argv[0], argv.data());
    return errno_text("cannot run " + args[0]);
  }
  // Mounts made here stay here.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno_text("mount --make-rprivate /");
  return std::nullopt;
}

SmallTmpfs::SmallTmpfs(fs::path mount_point, std::size_t bytes) : mount_point_(std::move(mount_point)) {
  std::error_code ec;
  fs::create_directories(mount_point_, ec);
  std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    error_ = errno_text("mount -t tmpfs on " + mount_point_.string());
  }
}

SmallTmpfs::~SmallTmpfs() {
  if (error_.empty()) ::umount2(mount_point_.c_str(), MNT_DETACH);
}

bool SmallTmpfs::fill() {
  platform::UniqueFd fd(::open((mount_point_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  static const std::string block(64 * 1024, 'f');
  for (;;) {
    ssize_t n = ::write(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == ENOSPC;
    // A short write left the last pages; the next one fails.
  }
}

void SmallTmpfs::make_room() {
  std::error_code ignored;
  fs::remove(mount_point_ / kFiller, ignored);
}

}  // namespace quillo::test
