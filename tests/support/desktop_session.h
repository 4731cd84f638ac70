#pragma once
// A private desktop for one test: an Xvfb server on a display number it picks itself,
// a session bus of its own, and fresh data and runtime directories.
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace quillo::test {

class DesktopSession {
 public:
  // `screen`: the X screen's WIDTHxHEIGHTxDEPTH.
  explicit DesktopSession(const std::string& screen = "1280x1024x24");
  ~DesktopSession();

  const std::string& display() const { return display_; }          // ":N"
  const std::string& bus_address() const { return bus_address_; }
  const TempDir& dir() const { return dir_; }

  // What a program needs to run on this desktop, the current environment included.
  Environment environment() const;
  // Points this process at the desktop (for tests that run the backend in-process).
  void apply_to_this_process() const;

 private:
  Environment changes() const;

  TempDir dir_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> bus_;
  std::string display_;
  std::string bus_address_;
};

}  // namespace quillo::test
