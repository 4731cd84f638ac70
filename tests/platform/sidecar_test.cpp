#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process_runner.h"
#include "support/temp_dir.h"

namespace quillo::platform {
namespace {

namespace fs = std::filesystem;

TEST(ResolveSidecar, IsTheFileBesideTheExecutableAndNothingElse) {
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string name = "sidecar-probe-" + std::to_string(getpid());
  // A program of that name one level up in bin/, as a build tree has it: in an installed
  // layout that place belongs to someone else, so it is never taken.
  const fs::path up = exe_dir.parent_path() / "bin";
  const bool made_up = fs::create_directory(up);
  test::write_file(up / name, "#!/bin/sh\n");
  auto resolved = resolve_sidecar(name);
  fs::remove(up / name);
  if (made_up) fs::remove(up);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(*resolved, exe_dir / name);
}

}  // namespace
}  // namespace quillo::platform
