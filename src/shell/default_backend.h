#pragma once
#include <memory>

#include "shell/backend.h"

namespace quillo::shell {

// The desktop backend of this platform (shell/gtk).
std::unique_ptr<Backend> make_default_backend();

}  // namespace quillo::shell
