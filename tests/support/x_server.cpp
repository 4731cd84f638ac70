#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillo::test {

namespace {

pid_t spawn(const std::vector<std::string>& argv, int child_fd, int target_fd, int stdin_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (child_fd >= 0) posix_spawn_file_actions_adddup2(&actions, child_fd, target_fd);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Reads up to a line feed; false on time-out or end of stream.
bool read_until_newline(int fd, std::string& pending, std::string& line, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = pending.find('\n'); nl != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

PipedChild::PipedChild(std::vector<std::string> argv) {
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  pid_ = spawn(argv, out[1], STDOUT_FILENO, in[0]);
  ::close(out[1]);
  ::close(in[0]);
  stdout_fd_ = out[0];
  stdin_fd_ = in[1];
}

PipedChild::~PipedChild() {
  stop(pid_);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

bool PipedChild::write_line(const std::string& line) {
  std::string all = line + "\n";
  return stdin_fd_ >= 0 && ::write(stdin_fd_, all.data(), all.size()) == static_cast<ssize_t>(all.size());
}

std::optional<std::string> PipedChild::read_line(std::chrono::milliseconds timeout) {
  std::string line;
  if (!read_until_newline(stdout_fd_, pending_, line, timeout)) return std::nullopt;
  return line;
}

XServer::XServer(std::vector<std::string> extra_args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                                   "tcp", "-noreset"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  pid_ = spawn(argv, fds[1], 3);
  ::close(fds[1]);
  std::string pending, number;
  if (pid_ > 0 && read_until_newline(fds[0], pending, number, std::chrono::seconds(20))) {
    display_ = ":" + number;
    env_.emplace("DISPLAY", display_);
  }
  ::close(fds[0]);
}

XServer::~XServer() {
  env_.reset();
  stop(pid_);
}

}  // namespace quillo::test
