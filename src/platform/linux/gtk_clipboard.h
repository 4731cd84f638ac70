#pragma once
#include "platform/clipboard.h"

namespace quillo::platform {

class GtkClipboard : public Clipboard {
 public:
  Result<void> write_text(const std::string& text) override;
};

}  // namespace quillo::platform
