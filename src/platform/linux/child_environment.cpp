#include "platform/linux/child_environment.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace quillo::platform {

namespace {

std::mutex own_names_mutex;

std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

bool is_own(std::string_view entry) {
  std::string_view name = entry.substr(0, entry.find('='));
  for (const auto& own : own_names()) {
    if (own == name) return true;
  }
  return false;
}

}  // namespace

void set_own_variable(const char* name, const std::string& value) {
  if (std::getenv(name)) return;
  std::lock_guard lock(own_names_mutex);
  setenv(name, value.c_str(), 1);
  own_names().emplace_back(name);
}

ChildEnvironment::ChildEnvironment() {
  {
    std::lock_guard lock(own_names_mutex);
    for (char** entry = environ; *entry; ++entry) {
      if (!is_own(*entry)) entries_.emplace_back(*entry);
    }
  }
  for (auto& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace quillo::platform
