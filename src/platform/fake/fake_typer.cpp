#include "platform/fake/fake_typer.h"

namespace quillo::platform {

namespace {

class FakeTyper : public Typer {
 public:
  explicit FakeTyper(std::shared_ptr<FakeTyperLog> log) : log_(std::move(log)) {}
  Result<void> type_text(std::string_view text) override {
    log_->record_text(std::string(text));
    if (log_->type_error) return make_error(*log_->type_error);
    return ok();
  }

 private:
  std::shared_ptr<FakeTyperLog> log_;
};

}  // namespace

int FakeTyperLog::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::vector<std::string> FakeTyperLog::typed() const {
  std::lock_guard lock(mutex_);
  return typed_;
}

void FakeTyperLog::record_creation() {
  std::lock_guard lock(mutex_);
  ++created_;
}

void FakeTyperLog::record_text(std::string text) {
  std::lock_guard lock(mutex_);
  typed_.push_back(std::move(text));
}

std::function<Result<std::unique_ptr<Typer>>()> fake_typer_factory(std::shared_ptr<FakeTyperLog> log) {
  return [log]() -> Result<std::unique_ptr<Typer>> {
    log->record_creation();
    if (log->create_error) return make_error(*log->create_error);
    return std::unique_ptr<Typer>(std::make_unique<FakeTyper>(log));
  };
}

}  // namespace quillo::platform
