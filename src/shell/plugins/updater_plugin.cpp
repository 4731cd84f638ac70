#include "platform/atomic_file.h"
#include "shell/plugins/updater_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/archive_install.h"
#include "platform/http_client.h"
#include "platform/services.h"
#include "shell/app.h"

namespace quillo::shell {

namespace fs = std::filesystem;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr auto kManifestTimeout = std::chrono::seconds(60);
constexpr auto kDownloadTimeout = std::chrono::seconds(1800);
constexpr std::uint64_t kManifestMaxBytes = 1024 * 1024;

const Json& updater_settings(const App& app) {
  static const Json kNone = Json::object();
  const Json& settings = app.context().plugin_settings;
  if (!settings.is_object() || !settings.contains("updater") || !settings["updater"].is_object()) return kNone;
  return settings["updater"];
}

Result<platform::MinisignPublicKey> configured_key(const App& app) {
  const Json& settings = updater_settings(app);
  auto it = settings.find("pubkey");
  if (it == settings.end() || !it->is_string() || it->get<std::string>().empty()) {
    return make_error("no update signing key is configured");
  }
  return platform::parse_minisign_public_key(it->get<std::string>());
}

Result<std::string> configured_endpoint(const App& app) {
  const Json& settings = updater_settings(app);
  auto it = settings.find("endpoints");
  if (it == settings.end() || !it->is_array() || it->empty() || !(*it)[0].is_string()) {
    return make_error("no update endpoint is configured");
  }
  std::string url = (*it)[0].get<std::string>();
  if (!platform::is_https_or_loopback_http(url)) {
    return make_error("refused update endpoint \"" + url + "\": it must use https, or http on a loopback host");
  }
  return url;
}

Result<platform::HttpClient*> http_client(const App& app) {
  auto& client = app.state<platform::Services>().http_client;
  if (!client) return make_error("no HTTP client is available");
  return client.get();
}

Result<bool> is_newer(const App& app, const platform::SemVer& release) {
  auto running = platform::parse_semver(app.context().version);
  if (!running) return make_error("the running version " + running.error());
  return platform::compare_precedence(release, *running) > 0;
}

// Reads the manifest; nothing when it offers no newer release.
Result<std::optional<platform::ReleaseManifest>> fetch_newer_release(const App& app) {
  auto endpoint = configured_endpoint(app);
  if (!endpoint) return Error{endpoint.error()};
  auto client = http_client(app);
  if (!client) return Error{client.error()};
  platform::HttpRequest request;
  request.url = *endpoint;
  request.headers = {{"Accept", "application/json"}};
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kManifestTimeout;
  request.max_body_bytes = kManifestMaxBytes;
  auto response = (*client)->send(request);
  if (!response) return make_error("could not fetch the release manifest: " + response.error());
  if (response->status != 200) {
    return make_error("could not fetch the release manifest: status " + std::to_string(response->status));
  }
  auto text = platform::response_text(*response);
  if (!text) return Error{text.error()};
  auto manifest = platform::parse_release_manifest(*text, platform::kUpdatePlatform);
  if (!manifest) return Error{manifest.error()};
  auto newer = is_newer(app, manifest->version);
  if (!newer) return Error{newer.error()};
  if (!*newer) return std::optional<platform::ReleaseManifest>();
  if (!platform::is_https_or_loopback_http(manifest->url)) {
    return make_error("refused update URL \"" + manifest->url + "\": it must use https, or http on a loopback host");
  }
  return std::optional<platform::ReleaseManifest>(std::move(*manifest));
}

// The downloaded archive, removed when done with.
class TempArchive {
 public:
  ~TempArchive() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<void> create() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "quillo-update-XXXXXX").string();
    if (error) return make_error("cannot find the temporary directory: " + error.message());
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return make_error(std::string("cannot create the download file: ") + std::strerror(errno));
    path_ = pattern;
    return ok();
  }

  Result<void> write(std::string_view chunk) {
    if (!platform::write_all(fd_, chunk)) {
      return make_error(std::string("cannot write the download file: ") + std::strerror(errno));
    }
    return ok();
  }

  Result<void> close() {
    int status = ::close(fd_);
    fd_ = -1;
    if (status != 0) return make_error(std::string("cannot write the download file: ") + std::strerror(errno));
    return ok();
  }

  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

std::optional<std::uint64_t> unsigned_arg(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

OrderedJson channel_message(const char* event, std::optional<Json> data = std::nullopt) {
  OrderedJson message;
  message["event"] = event;
  if (data) message["data"] = *data;
  return message;
}

}  // namespace

UpdaterPlugin::UpdaterPlugin(std::optional<fs::path> install_dir) : install_dir_(std::move(install_dir)) {}

bool UpdaterPlugin::handle_command(App& app, std::string_view command, const InvokeRequest& request,
                                   Responder& respond) {
  if (command == "check") {
    check(app, respond);
    return true;
  }
  if (command == "download_and_install") {
    download_and_install(app, request, respond);
    return true;
  }
  return false;
}

void UpdaterPlugin::check(const App& app, const Responder& respond) {
  app.runtime().spawn([self = shared_from_this(), this, app, respond] {
    auto key = configured_key(app);
    if (!key) return respond(Error{key.error()});
    auto release = fetch_newer_release(app);
    if (!release) return respond(Error{release.error()});
    if (!*release) return respond(Json(nullptr));
    auto signature = platform::parse_minisign_signature((*release)->signature);
    if (!signature) return respond(Error{signature.error()});
    OrderedJson reply;
    {
      std::lock_guard lock(pending_mutex_);
      std::uint64_t rid = ++last_rid_;
      reply["rid"] = rid;
      reply["version"] = (*release)->version_text;
      reply["body"] = (*release)->notes;
      pending_[rid] = PendingUpdate{std::move(**release), *key, std::move(*signature)};
    }
    respond(std::move(reply));
  });
}

void UpdaterPlugin::download_and_install(const App& app, const InvokeRequest& request, const Responder& respond) {
  constexpr char kCommand[] = "plugin:updater|download_and_install";
  auto rid = unsigned_arg(request.args, "rid");
  if (!rid) return respond(make_error(std::string("invalid args `rid` for command `") + kCommand + "`: expected u32"));
  auto channel = unsigned_arg(request.args, "onEvent");
  if (!channel) {
    return respond(
        make_error(std::string("invalid args `onEvent` for command `") + kCommand + "`: expected a channel"));
  }
  std::optional<PendingUpdate> update;
  {
    std::lock_guard lock(pending_mutex_);
    if (auto it = pending_.find(*rid); it != pending_.end()) update = it->second;
  }
  if (!update) return respond(make_error("no update with resource id " + std::to_string(*rid)));
  if (installing_.exchange(true)) return respond(make_error("an update is already being installed"));
  app.runtime().spawn([self = shared_from_this(), this, app, respond, update = std::move(*update),
                       label = request.window_label, channel = *channel, rid = *rid] {
    auto installed = install(app, update, label, channel);
    if (installed) {
      std::lock_guard lock(pending_mutex_);
      pending_.erase(rid);
    }
    installing_ = false;
    if (!installed) return respond(Error{installed.error()});
    respond(Json(nullptr));
  });
}

Result<void> UpdaterPlugin::install(const App& app, const PendingUpdate& update, const std::string& window_label,
                                    std::uint64_t channel) {
  // Only a newer release replaces the installation, whatever the manifest said before.
  auto newer = is_newer(app, update.manifest.version);
  if (!newer) return Error{newer.error()};
  if (!*newer)
    return make_error("the update " + update.manifest.version_text + " is not newer than the running version");
  fs::path install_dir;
  if (install_dir_) {
    install_dir = *install_dir_;
  } else {
    auto found = platform::installation_dir();
    if (!found) return Error{found.error()};
    install_dir = *found;
  }
  auto client = http_client(app);
  if (!client) return Error{client.error()};

  TempArchive archive;
  if (auto created = archive.create(); !created) return created;
  platform::MinisignHasher hasher;
  std::optional<int> bad_status;
  std::optional<std::string> file_error;
  std::uint64_t received = 0;
  auto send = [&](const OrderedJson& message) { app.call_page_callback(window_label, channel, Json(message)); };

  platform::HttpRequest request;
  request.url = update.manifest.url;
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kDownloadTimeout;
  request.on_head = [&](const platform::HttpResponse& head) {
    if (head.status != 200) {
      bad_status = head.status;
      return false;
    }
    send(
        channel_message("Started", Json{{"contentLength", head.content_length ? Json(*head.content_length) : Json()}}));
    return true;
  };
  request.on_body = [&](std::string_view chunk) {
    if (auto wrote = archive.write(chunk); !wrote) {
      file_error = wrote.error();
      return false;
    }
    hasher.update(chunk);
    received += chunk.size();
    send(channel_message("Progress", Json{{"chunkLength", chunk.size()}}));
    return true;
  };
  auto response = (*client)->send(request);
  if (bad_status) return make_error("could not download the update: status " + std::to_string(*bad_status));
  if (file_error) return Error{*file_error};
  if (!response) return make_error("could not download the update: " + response.error());
  if (response->content_length && received != *response->content_length) {
    return make_error("the update download was cut off: " + std::to_string(received) + " of " +
                      std::to_string(*response->content_length) + " bytes");
  }
  if (auto closed = archive.close(); !closed) return closed;
  send(channel_message("Finished"));

  if (auto verified = platform::verify_minisign(update.key, update.signature, hasher.finish()); !verified) {
    return verified;
  }
  return platform::install_archive(archive.path(), install_dir);
}

}  // namespace quillo::shell
