#include "shell/store.h"

#include <cstdio>

#include "base/json_reader.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/stored_file.h"

namespace quillo::shell {

namespace fs = std::filesystem;

Store::Store(fs::path path) : path_(std::move(path)) {
  platform::remove_stale_temporaries(path_);
  auto content = platform::read_stored_file(path_);
  if (!content) {
    unreadable_ = content.error();
  } else if (*content) {
    auto parsed = parse_json(**content);
    if (!parsed) {
      unreadable_ = parsed.error();
    } else if (!parsed->is_object()) {
      unreadable_ = "not a JSON object";
    } else {
      members_ = std::move(*parsed);
    }
  }
  if (unreadable_) {
    std::fprintf(stderr,
                 "%s could not be read (%s); the defaults are used and it will be kept aside before the next save\n",
                 path_.c_str(), unreadable_->c_str());
    std::fflush(stderr);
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
  // The file must stay within what the next start reads.
  if (!nests_within_limit(members_)) {
    return make_error(path_.filename().string() + " was not saved: it would nest deeper than the " +
                      std::to_string(kMaxJsonDepth) + " levels that are read back");
  }
  // Compact: indentation grows with the depth times the number of values.
  std::string text = members_.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > platform::kMaxStoredFileBytes) {
    return make_error(path_.filename().string() + " was not saved: it would be larger than the " +
                      std::to_string(platform::kMaxStoredFileBytes / (1024 * 1024)) + " MiB that are read back");
  }
  if (unreadable_) {
    std::error_code ec;
    if (fs::symlink_status(path_, ec).type() != fs::file_type::not_found) {
      auto aside = platform::keep_aside(path_, *unreadable_);
      if (!aside) return Error{aside.error()};
    }
    unreadable_.reset();
  }
  return platform::write_file_atomic(path_, text);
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
