#pragma once
#include <string>
#include <vector>

namespace quillo::platform {

// Variables quillo sets for itself and for the toolkit's own processes (GDK, WebKit's web
// and network processes). The programs quillo starts (whisper-cli, and through xdg-open the
// user's browser) must not inherit them: they get the environment quillo was started with.

// Sets `name` to `value` unless the user has set it: their choice stands. Only at start-up,
// before other threads do any work: setenv is not safe beside getenv in another thread.
void set_own_variable(const char* name, const std::string& value);

// This process's environment without the variables that set_own_variable added, as an
// envp array for posix_spawn.
class ChildEnvironment {
 public:
  ChildEnvironment();
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  char* const* envp() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace quillo::platform
