#pragma once
#include <string>

#include "base/result.h"

namespace quillo::platform {

// The desktop clipboard. Main thread only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Result<void> write_text(const std::string& text) = 0;
};

}  // namespace quillo::platform
