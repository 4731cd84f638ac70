#pragma once

namespace quillo::platform {

// A live capture stream. Destroying it stops capture: no data callback runs after the
// destructor has returned.
class InputStream {
 public:
  virtual ~InputStream() = default;
};

}  // namespace quillo::platform
