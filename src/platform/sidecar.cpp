#include <system_error>

#include "platform/process_runner.h"

namespace quillo::platform {

namespace fs = std::filesystem;

Result<fs::path> resolve_sidecar(std::string_view name) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot determine the executable's directory: " + ec.message());
  return exe.parent_path() / name;
}

}  // namespace quillo::platform
