#pragma once
// The "store" plug-in: key-value stores kept in JSON files under the application data
// directory, one store per file for the whole process.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "shell/app.h"

namespace quillo::shell {

class Store {
 public:
  // Loads the file once, after removing what cut-off saves left. A missing, unreadable or
  // non-object file gives an empty store; an unreadable one (also a link, a FIFO, an
  // oversized file or one nested deeper than kMaxJsonDepth) is reported at once and kept
  // aside before the first save replaces it.
  explicit Store(std::filesystem::path path);

  std::optional<Json> get(const std::string& key) const;
  void set(const std::string& key, Json value);
  // Writes every member atomically, without indentation. A file that the constructor would
  // refuse (too large or too deep) is not written: the save fails and the old file stays.
  Result<void> save();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  Json members_ = Json::object();
  std::optional<std::string> unreadable_;  // why the file on disk could not be used
};

class StorePlugin : public Plugin {
 public:
  std::string_view name() const override { return "store"; }
  Result<std::shared_ptr<Store>> open(const App& app, const std::string& relative_path);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

// Opens a store through the application's "store" plug-in. Fails only when the
// application data directory cannot be determined.
Result<std::shared_ptr<Store>> store_open(const App& app, const std::string& relative_path);

}  // namespace quillo::shell
