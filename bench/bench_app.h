#pragma once
// The application as start-up assembles it, on the fake backend, with its data directory
// in a fresh temporary directory: the host of the in-process benchmarks.
#include <filesystem>
#include <memory>

#include "platform/services.h"
#include "shell/app.h"
#include "shell/fake/fake_backend.h"

namespace quillo::bench {

// Drops emitted events: a desktop with no page listening keeps none, and the fake's log
// of a long download would otherwise count as the download's memory.
class QuietBackend : public shell::FakeBackend {
 public:
  void emit(const std::string&, const Json&) override {}
};

class BenchApp {
 public:
  explicit BenchApp(platform::Services services);
  ~BenchApp();
  BenchApp(const BenchApp&) = delete;
  BenchApp& operator=(const BenchApp&) = delete;

  shell::App& app() { return *app_; }
  QuietBackend& backend() { return *backend_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& scratch() const { return home_; }

 private:
  std::filesystem::path home_;
  std::filesystem::path data_dir_;
  QuietBackend* backend_ = nullptr;
  std::optional<shell::App> app_;
};

// Nanoseconds on CLOCK_MONOTONIC, the clock the whisper-cli stand-in stamps with.
std::int64_t monotonic_ns();

// The median of a non-empty list.
double median(std::vector<double> values);

}  // namespace quillo::bench
