#pragma once
// Builds .tar.gz archives in memory, including entries no honest release would hold.
#include <string>
#include <vector>

namespace quillo::test {

struct TarEntry {
  enum Kind { kFile, kDirectory, kSymlink, kHardlink, kFifo };
  std::string path;
  Kind kind = kFile;
  std::string content;  // file bytes, or the link target
  int mode = 0644;
};

std::string make_tar_gz(const std::vector<TarEntry>& entries);

}  // namespace quillo::test
