#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/minisign.h"
#include "platform/release_manifest.h"
#include "shell/plugin.h"

namespace quillo::shell {

// "plugin:updater|check" reads the release manifest and keeps a newer release under a
// resource id; "plugin:updater|download_and_install" downloads that release, checks its
// signature against the configured key and swaps it in for the installation.
class UpdaterPlugin : public Plugin, public std::enable_shared_from_this<UpdaterPlugin> {
 public:
  // Updates replace `install_dir`; the running program's directory when not given.
  explicit UpdaterPlugin(std::optional<std::filesystem::path> install_dir = std::nullopt);

  std::string_view name() const override { return "updater"; }
  bool handle_command(App& app, std::string_view command, const InvokeRequest& request, Responder& respond) override;

 private:
  struct PendingUpdate {
    platform::ReleaseManifest manifest;
    platform::MinisignPublicKey key;
    platform::MinisignSignature signature;
  };

  void check(const App& app, const Responder& respond);
  void download_and_install(const App& app, const InvokeRequest& request, const Responder& respond);
  Result<void> install(const App& app, const PendingUpdate& update, const std::string& window_label,
                       std::uint64_t channel);

  std::optional<std::filesystem::path> install_dir_;
  std::atomic<bool> installing_{false};
  std::mutex pending_mutex_;
  std::map<std::uint64_t, PendingUpdate> pending_;  // guarded by pending_mutex_
  std::uint64_t last_rid_ = 0;                      // guarded by pending_mutex_
};

}  // namespace quillo::shell
