#pragma once
// Opens web addresses with the desktop's default handler.
#include <string_view>

#include "base/result.h"

namespace quillo::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Result<void> open_url(std::string_view url) = 0;
};

// Only whole addresses of the opener's scope (http, https, mailto, tel) may be opened, so
// that no page can make the system open a local file or a program: no control character or
// space anywhere, and a mailto: address sets only the fields of a plain message.
Result<void> check_openable(std::string_view url);

}  // namespace quillo::platform
