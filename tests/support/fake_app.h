#pragma once
// The application assembled exactly as at start-up, on the recording fake backend, with
// its data directory in a fresh temporary directory.
#include <filesystem>
#include <memory>

#include "platform/services.h"
#include "shell/app.h"
#include "shell/fake/fake_backend.h"
#include "support/temp_dir.h"

namespace quillo::test {

class FakeApp {
 public:
  // `prepare` may inject failures or write settings before the event loop starts.
  explicit FakeApp(const std::function<void(shell::FakeBackend&, const std::filesystem::path& data_dir)>& prepare = {},
                   platform::Services services = {});

  shell::FakeBackend& backend() { return *backend_; }
  shell::App& app() { return *app_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  int run_status() const { return run_status_; }
  // Waits for every post-recording run queued so far (they run in order, so a task queued
  // after them runs last), then runs what they posted to the main thread; false when they
  // did not end within a minute.
  bool finish_dictations();

 private:
  TempDir home_;
  ScopedEnv data_home_;
  std::filesystem::path data_dir_;
  shell::FakeBackend* backend_ = nullptr;
  std::optional<shell::App> app_;
  int run_status_ = 0;
};

}  // namespace quillo::test
