#pragma once
// Typers that type nowhere: they record what they were asked to type, in one log shared
// with the test, and fail creation or typing when the test says so.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/typer.h"

namespace quillo::platform {

struct FakeTyperLog {
  std::optional<std::string> create_error;
  std::optional<std::string> type_error;

  int created() const;
  std::vector<std::string> typed() const;

  void record_creation();
  void record_text(std::string text);

 private:
  mutable std::mutex mutex_;
  int created_ = 0;
  std::vector<std::string> typed_;
};

// A `make_typer` for platform::Services.
std::function<Result<std::unique_ptr<Typer>>()> fake_typer_factory(std::shared_ptr<FakeTyperLog> log);

}  // namespace quillo::platform
