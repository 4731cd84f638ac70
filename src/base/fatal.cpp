#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillo {

void fatal(std::string_view message) {
  std::string line = "fatal: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  // Workers may still be running: end at once instead of running destructors under them.
  std::_Exit(101);
}

}  // namespace quillo
