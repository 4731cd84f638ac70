#pragma once
#include <functional>
#include <string>

namespace quillo::platform {

struct AskOptions {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning" or "error"
  std::string yes_label;
  std::string no_label;
};

// Yes/no dialogs. Main thread only; `answer` is called once, on the main thread, with
// true when the user chose the yes button.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ask(const AskOptions& options, std::function<void(bool)> answer) = 0;
};

}  // namespace quillo::platform
