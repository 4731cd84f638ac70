#pragma once
// Debian's Chromium, headed on the X server in DISPLAY (headless Chromium reads no X keys),
// showing one page; driven over --remote-debugging-pipe (DevTools messages ended by NUL).
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace quillo::test {

class ChromiumPage {
 public:
  explicit ChromiumPage(const std::string& html);
  ~ChromiumPage();
  ChromiumPage(const ChromiumPage&) = delete;
  ChromiumPage& operator=(const ChromiumPage&) = delete;

  bool started() const { return !session_.empty(); }
  // The value of a script expression (a string, or its JSON text otherwise; a promise's
  // value once it settles); nullopt when the browser did not answer in time.
  std::optional<std::string> evaluate(const std::string& expression,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Gives its top-level window the X input focus (no window manager does) and waits until
  // the page has it and has been drawn.
  bool take_focus();

 private:
  std::optional<std::string> call(const std::string& method, const std::string& params_json, bool in_session,
                                  std::chrono::milliseconds timeout);

  TempDir profile_;
  pid_t pid_ = -1;
  int to_browser_ = -1, from_browser_ = -1;
  std::string pending_;
  int next_id_ = 1;
  std::string session_;
};

}  // namespace quillo::test
