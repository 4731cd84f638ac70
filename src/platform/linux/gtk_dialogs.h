#pragma once
#include "platform/dialogs.h"

namespace quillo::platform {

class GtkDialogs : public Dialogs {
 public:
  void ask(const AskOptions& options, std::function<void(bool)> answer) override;
};

}  // namespace quillo::platform
