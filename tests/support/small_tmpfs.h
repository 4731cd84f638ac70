#pragma once
// A real full disk for a test: a small tmpfs mounted on a folder and filled up. The mount
// lives in a mount namespace of the test process alone, which the process enters before
// it starts threads of its own (a namespace belongs to each thread).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace quillo::test {

// Gives this process a mount namespace of its own; without the right to mount, runs the
// program again in a user namespace that maps the user to itself. The error text when
// neither is allowed. Call it from a static initializer, before any thread of ours starts.
std::optional<std::string> enter_private_mount_namespace();

class SmallTmpfs {
 public:
  SmallTmpfs(std::filesystem::path mount_point, std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  // Empty when mounted, else why not.
  const std::string& error() const { return error_; }
  // Writes a filler file until the file system has no block left; false if it never fills.
  bool fill();
  // Removes the filler: there is room again.
  void make_room();

 private:
  std::filesystem::path mount_point_;
  std::string error_;
};

}  // namespace quillo::test
