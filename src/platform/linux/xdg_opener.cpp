#include "platform/linux/xdg_opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/linux/child_environment.h"

namespace quillo::platform {

Result<void> XdgOpener::open_url(std::string_view url) {
  if (auto allowed = check_openable(url); !allowed) return allowed;
  std::string program = "xdg-open";
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  // Only the standard streams reach xdg-open and what it starts.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  ChildEnvironment environment;
  pid_t pid = 0;
  int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environment.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return make_error("cannot start xdg-open: " + std::string(std::strerror(error)));
  // Not waited for by the caller; reaped in the background so no zombie stays behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return ok();
}

}  // namespace quillo::platform
