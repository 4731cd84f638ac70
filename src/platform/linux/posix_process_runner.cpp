#include "platform/linux/posix_process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/child_environment.h"

namespace quillo::platform {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string errno_text(const std::string& what, int error) { return what + ": " + std::strerror(error); }

Result<std::pair<Fd, Fd>> make_pipe() {
  int fds[2];
  // Close-on-exec, so that a child spawned by another thread does not inherit our ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(errno_text("cannot create a pipe", errno));
  return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}

// Appends what is readable; false at end of stream or on a read error.
bool drain(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buffer) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

Result<ProcessOutput> PosixProcessRunner::run(const ProcessSpec& spec) {
  auto out = make_pipe();
  if (!out) return Error{out.error()};
  auto err = make_pipe();
  if (!err) return Error{err.error()};

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions_, out->second.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions_, err->second.get(), STDERR_FILENO);
  // Only the three standard streams: a descriptor opened without close-on-exec (ours or a
  // library's) must not reach the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  // The child starts with default signal handling whatever this process ignores or blocks.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr_, &all);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = spec.program.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> args = spec.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  ChildEnvironment environment;
  pid_t pid = -1;
  int spawn_error =
      ::posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attr_, argv.data(), environment.envp());
  if (spawn_error != 0) return make_error(errno_text("failed to start " + program, spawn_error));
  out->second.reset();
  err->second.reset();

  // A pidfd tells poll when the child has ended, even while it keeps the pipes open.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  Fd stdout_fd = std::move(out->first);
  Fd stderr_fd = std::move(err->first);
  ::fcntl(stdout_fd.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(stderr_fd.get(), F_SETFL, O_NONBLOCK);

  ProcessOutput result;
  auto deadline = std::chrono::steady_clock::now() + spec.timeout;
  bool exited = false;
  int status = 0;
  auto reap = [&](int flags) {
    pid_t r;
    do r = ::waitpid(pid, &status, flags);
    while (r < 0 && errno == EINTR);
    if (r == pid) exited = true;
  };

  while (stdout_fd.get() >= 0 || stderr_fd.get() >= 0 || !exited) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int count = 0;
    int stdout_slot = -1, stderr_slot = -1, pid_slot = -1;
    if (stdout_fd.get() >= 0) fds[stdout_slot = count++] = {stdout_fd.get(), POLLIN, 0};
    if (stderr_fd.get() >= 0) fds[stderr_slot = count++] = {stderr_fd.get(), POLLIN, 0};
    if (!exited && pidfd.get() >= 0) fds[pid_slot = count++] = {pidfd.get(), POLLIN, 0};
    // Without a pidfd (old kernels) the exit is noticed by polling waitpid.
    int wait_ms = static_cast<int>(std::min<long long>(left.count(), pidfd.get() >= 0 ? left.count() : 50));
    if (count == 0) {
      ::poll(nullptr, 0, wait_ms);
    } else if (::poll(fds, count, wait_ms) < 0 && errno != EINTR) {
      ::kill(-pid, SIGKILL);
      reap(0);
      return make_error(errno_text("cannot wait for " + program, errno));
    }
    if (stdout_slot >= 0 && fds[stdout_slot].revents && !drain(stdout_fd.get(), result.stdout_bytes)) stdout_fd.reset();
    if (stderr_slot >= 0 && fds[stderr_slot].revents && !drain(stderr_fd.get(), result.stderr_bytes)) stderr_fd.reset();
    if (!exited && (pid_slot < 0 || fds[pid_slot].revents)) reap(WNOHANG);
  }
  if (!exited) reap(0);

  if (WIFEXITED(status) && !result.timed_out) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace quillo::platform
