#pragma once
// Stand-ins for the opener and the clipboard that remember what they were given.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/opener.h"

namespace quillo::platform {

class FakeOpener : public Opener {
 public:
  Result<void> open_url(std::string_view url) override {
    if (auto allowed = check_openable(url); !allowed) return allowed;
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return ok();
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

class FakeClipboard : public Clipboard {
 public:
  Result<void> write_text(const std::string& text) override {
    if (failure) return make_error(*failure);
    content = text;
    return ok();
  }
  std::optional<std::string> failure;
  std::optional<std::string> content;
};

class FakeDialogs : public Dialogs {
 public:
  void ask(const AskOptions& options, std::function<void(bool)> answer) override {
    asked.push_back(options);
    answer(yes);
  }
  bool yes = true;
  std::vector<AskOptions> asked;
};

}  // namespace quillo::platform
