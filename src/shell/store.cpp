#include "shell/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/dirs.h"

namespace quillo::shell {

namespace fs = std::filesystem;

namespace {

// Reads the whole file; nullopt with `why` set when it exists but cannot be read.
std::optional<std::string> read_existing(const fs::path& path, std::string& why, bool& exists) {
  std::error_code ec;
  exists = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
  if (!exists) return std::nullopt;
  if (fs::is_directory(path, ec)) {
    why = "it is a directory";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    why = "read error";
    return std::nullopt;
  }
  return content.str();
}

}  // namespace

Store::Store(fs::path path) : path_(std::move(path)) {
  std::string why;
  bool exists = false;
  auto content = read_existing(path_, why, exists);
  if (!exists) return;
  if (!content) {
    unreadable_ = why;
    return;
  }
  Json parsed = Json::parse(*content, nullptr, false);
  if (parsed.is_discarded()) {
    unreadable_ = "not valid JSON";
  } else if (!parsed.is_object()) {
    unreadable_ = "not a JSON object";
  } else {
    members_ = std::move(parsed);
  }
}

std::optional<Json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = members_.find(key);
  if (it == members_.end()) return std::nullopt;
  return *it;
}

void Store::set(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  members_[key] = std::move(value);
}

Result<void> Store::save() {
  std::lock_guard lock(mutex_);
  if (unreadable_) {
    std::error_code ec;
    if (fs::symlink_status(path_, ec).type() != fs::file_type::not_found) {
      auto aside = platform::keep_aside(path_, *unreadable_);
      if (!aside) return Error{aside.error()};
    }
    unreadable_.reset();
  }
  std::string text = members_.dump(2, ' ', false, Json::error_handler_t::replace);
  return platform::write_file_atomic(path_, text);
}

void save_or_report(Store& store, std::string_view prefix) {
  auto saved = store.save();
  if (saved) return;
  std::string line = std::string(prefix) + saved.error() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Result<std::shared_ptr<Store>> StorePlugin::open(const App& app, const std::string& relative_path) {
  auto dir = platform::app_data_dir(app.context().identifier);
  if (!dir) return Error{dir.error()};
  fs::path path = *dir / relative_path;
  std::lock_guard lock(mutex_);
  auto& slot = stores_[path];
  if (!slot) slot = std::make_shared<Store>(path);
  return slot;
}

Result<std::shared_ptr<Store>> store_open(const App& app, const std::string& relative_path) {
  auto plugin = app.plugin<StorePlugin>();
  if (!plugin) return make_error("the store plug-in is not registered");
  return plugin->open(app, relative_path);
}

}  // namespace quillo::shell
