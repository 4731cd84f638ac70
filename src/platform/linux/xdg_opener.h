#pragma once
#include "platform/opener.h"

namespace quillo::platform {

// Hands the address to `xdg-open` as its one argument; never through a shell.
class XdgOpener : public Opener {
 public:
  Result<void> open_url(std::string_view url) override;
};

}  // namespace quillo::platform
