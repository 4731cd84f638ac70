#include <system_error>

#include "platform/process_runner.h"

namespace quillo::platform {

namespace fs = std::filesystem;

Result<fs::path> resolve_sidecar(std::string_view name) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot determine the executable's directory: " + ec.message());
  fs::path dir = exe.parent_path();
  fs::path beside = dir / name;
  // Installed, the program sits in the executable's directory; in a build tree the
  // executable is build/<name> and the program bin/<name> of the source tree.
  fs::path build_tree = dir.parent_path() / "bin" / name;
  if (!fs::exists(beside, ec) && fs::exists(build_tree, ec)) return build_tree;
  return beside;
}

}  // namespace quillo::platform
