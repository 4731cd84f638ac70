#include "model/speech_model.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "config/build_settings.h"
#include "model/http_reason.h"
#include "model/model_header.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/http_client.h"
#include "platform/unique_fd.h"
#include "session/backend_access.h"

namespace quillo::model {

namespace fs = std::filesystem;

namespace {

constexpr auto kDownloadTimeout = std::chrono::seconds(600);
constexpr char kProgressEvent[] = "model-download-progress";
// How much is written before the disk is asked to start writing it out.
constexpr std::uint64_t kWritebackStep = 8u << 20;

// Non-blocking, so that a FIFO in its place cannot hang the caller.
bool is_installed(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return fd.get() >= 0 && has_model_header(fd.get());
}

std::string os_error(int error) { return std::strerror(error); }

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / 1000000); }

// Said before anything is written where the length is declared, not at the first failing write.
Result<void> check_room(const fs::path& dir, std::uint64_t needed) {
  struct statvfs info {};
  if (::statvfs(dir.c_str(), &info) != 0) return ok();  // unknown: the writes will tell
  std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  if (free >= needed) return ok();
  return make_error("not enough disk space for the model: it needs " + megabytes(needed + 999999) + " MB, " +
                    megabytes(free) + " MB are free in " + dir.string());
}

bool is_chunked(const platform::HttpResponse& head) {
  auto coding = head.header("transfer-encoding");
  if (!coding) return false;
  std::string lowered = *coding;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  return lowered.find("chunked") != std::string::npos;
}

// A file being downloaded; removed unless it was renamed into place.
class PartFile {
 public:
  ~PartFile() { discard(); }

  // A second call (a second head) starts over in a new file.
  Result<void> create(const fs::path& model) {
    discard();
    std::string pattern = model.string() + ".part-XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return make_error(os_error(errno));
    path_ = pattern;
    return ok();
  }

  Result<void> write(std::string_view chunk) {
    if (!platform::write_all(fd_, chunk)) return make_error(os_error(errno));
    written_ += chunk.size();
    // Writing out while the body still arrives leaves the fsync before the rename only the
    // last part to wait for, not the whole model. A failure here shows in that fsync.
    if (written_ - queued_ >= kWritebackStep) {
      (void)::sync_file_range(fd_, static_cast<off_t>(queued_), static_cast<off_t>(written_ - queued_),
                              SYNC_FILE_RANGE_WRITE);
      queued_ = written_;
    }
    return ok();
  }

  bool has_model_header() const { return fd_ >= 0 && model::has_model_header(fd_); }

  Result<void> finish_as(const fs::path& model) {
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      return make_error(os_error(errno));
    }
    fd_ = -1;
    if (std::rename(path_.c_str(), model.c_str()) != 0) return make_error(os_error(errno));
    path_.clear();
    return ok();
  }

 private:
  void discard() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    fd_ = -1;
    path_.clear();
    written_ = queued_ = 0;
  }

  int fd_ = -1;
  std::string path_;
  std::uint64_t written_ = 0;
  std::uint64_t queued_ = 0;  // written out or queued for it
};

// The names PartFile::create gives: the prefix and mkostemp's six letters or digits.
bool is_part_name(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c); });
}

// Leftovers of a download that was stopped by quitting the application: only regular
// files of our own names go, never a link (models/ itself may be one, to a bigger disk).
// A directory that cannot be read leaves them, and the download goes on.
void remove_stale_parts(const fs::path& model) {
  std::string prefix = model.filename().string() + ".part-";
  std::error_code ec;
  for (fs::directory_iterator it(model.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_part_name(it->path().filename().string(), prefix)) continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::regular) ::unlink(it->path().c_str());
  }
}

Result<void> transfer(const shell::App& app, const std::string& url, const fs::path& model) {
  if (!platform::is_https_or_loopback_http(url)) {
    return make_error("refused model URL \"" + url + "\": it must use https, or http on a loopback host");
  }
  fs::path models_dir = model.parent_path();
  std::error_code ec;
  if (!fs::exists(models_dir, ec)) {
    fs::create_directories(models_dir, ec);
    if (ec) return make_error(ec.message());
  }
  remove_stale_parts(model);
  auto client = session::backend_http_client(app);
  if (!client) return Error{client.error()};

  PartFile part;
  std::optional<int> bad_status;
  std::optional<std::string> refusal;
  std::uint64_t total = 0, written = 0;
  bool created = false, chunked = false;

  platform::HttpRequest request;
  request.url = url;
  request.total_timeout = kDownloadTimeout;
  request.on_head = [&](const platform::HttpResponse& head) {
    if (head.status < 200 || head.status > 299) {
      bad_status = head.status;
      return false;
    }
    total = head.content_length.value_or(0);
    written = 0;
    chunked = is_chunked(head);
    if (total != 0) {
      if (auto room = check_room(models_dir, total); !room) {
        refusal = room.error();
        return false;
      }
    }
    auto made = part.create(model);
    if (!made) {
      refusal = made.error();
      return false;
    }
    created = true;
    return true;
  };
  request.on_body = [&](std::string_view chunk) {
    auto wrote = part.write(chunk);
    if (!wrote) {
      refusal = wrote.error();
      return false;
    }
    written += chunk.size();
    if (total != 0) app.emit(kProgressEvent, Json(static_cast<double>(written) / static_cast<double>(total) * 100.0));
    return true;
  };

  auto response = (*client)->send(request);
  if (bad_status) {
    return make_error("Failed to download model: " + std::to_string(*bad_status) + " " +
                      std::string(http_reason_phrase(*bad_status)));
  }
  if (refusal) return Error{*refusal};
  if (!response) return Error{response.error()};
  if (!created) return make_error("the download ended without a response body");
  if (response->content_length) {
    if (written != *response->content_length) {
      return make_error("the download was cut off: " + std::to_string(written) + " of " +
                        std::to_string(*response->content_length) + " bytes");
    }
  } else if (!chunked) {
    // Read until the server closed: a dropped connection would look the same.
    return make_error(
        "the server declared no length for the model, so a cut-off download cannot be told from a whole one");
  }
  if (!part.has_model_header()) {
    return make_error("the download is not a speech model (" + std::to_string(written) +
                      " bytes without a model header)");
  }
  return part.finish_as(model);
}

Result<void> fetch(const shell::App& app, const std::string& url) {
  auto model = model_file_path(app);
  if (!model) return Error{model.error()};
  if (is_installed(*model)) return ok();
  return transfer(app, url, *model);
}

std::mutex flight_mutex;
// The callers of the download under way, if one is; guarded by flight_mutex.
std::optional<std::vector<DownloadDone>> flight;

}  // namespace

Result<fs::path> model_file_path(const shell::App& app) {
  auto dir = platform::app_data_dir(app.context().identifier);
  if (!dir) return Error{dir.error()};
  return *dir / kModelRelativePath;
}

Result<bool> check_model_status(const shell::App& app) {
  auto path = model_file_path(app);
  if (!path) return Error{path.error()};
  return is_installed(*path);
}

void download_model(const shell::App& app, DownloadDone done) {
  download_model_from(app, config::build::kModelUrl, std::move(done));
}

void download_model_from(const shell::App& app, const std::string& url, DownloadDone done) {
  {
    std::lock_guard lock(flight_mutex);
    if (flight) {
      flight->push_back(std::move(done));
      return;
    }
    flight.emplace();
    flight->push_back(std::move(done));
  }
  app.runtime().spawn([app, url] {
    Result<void> result = fetch(app, url);
    std::vector<DownloadDone> callers;
    {
      std::lock_guard lock(flight_mutex);
      callers = std::move(*flight);
      flight.reset();
    }
    for (auto& caller : callers) caller(result);
  });
}

Result<void> download_model_from(const shell::App& app, const std::string& url) {
  // Shared, so that the promise outlives a set_value that returns after get() has.
  auto result = std::make_shared<std::promise<Result<void>>>();
  auto finished = result->get_future();
  download_model_from(app, url, [result](Result<void> done) { result->set_value(std::move(done)); });
  return finished.get();
}

}  // namespace quillo::model
