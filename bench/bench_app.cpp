#include "bench_app.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <stdexcept>

#include "app/run.h"
#include "config/app_context.h"
#include "shell/builder.h"

namespace quillo::bench {

namespace fs = std::filesystem;

BenchApp::BenchApp(platform::Services services) {
  std::string pattern = (fs::temp_directory_path() / "quillo-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  home_ = pattern;
  data_dir_ = home_ / config::kIdentifier;
  setenv("XDG_DATA_HOME", home_.c_str(), 1);
  auto backend = std::make_unique<QuietBackend>();
  backend_ = backend.get();
  app_ = app::build_application(std::move(backend), std::move(services));
  shell::run_app(*app_);
}

BenchApp::~BenchApp() {
  app_->runtime().wait_idle();
  backend_->drain();
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace quillo::bench
