#include "platform/atomic_file.h"
#include "model/speech_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "config/backend_access.h"
#include "config/build_settings.h"
#include "model/http_reason.h"
#include "platform/dirs.h"
#include "platform/http_client.h"

namespace quillo::model {

namespace fs = std::filesystem;

namespace {

constexpr auto kDownloadTimeout = std::chrono::seconds(600);
constexpr char kProgressEvent[] = "model-download-progress";
// How much is written before the disk is asked to start writing it out.
constexpr std::uint64_t kWritebackStep = 8u << 20;

bool is_present(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

std::string os_error(int error) { return std::strerror(error); }

// A file being downloaded; removed unless it was renamed into place.
class PartFile {
 public:
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<void> create(const fs::path& model) {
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
  int fd_ = -1;
  std::string path_;
  std::uint64_t written_ = 0;
  std::uint64_t queued_ = 0;  // written out or queued for it
};

// Leftovers of a download that was stopped by quitting the application.
void remove_stale_parts(const fs::path& model) {
  std::error_code ec;
  std::string prefix = model.filename().string() + ".part-";
  for (const auto& entry : fs::directory_iterator(model.parent_path(), ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove(entry.path(), ec);
  }
}

Result<void> transfer(const shell::App& app, const std::string& url, const fs::path& model) {
  fs::path models_dir = model.parent_path();
  std::error_code ec;
  if (!fs::exists(models_dir, ec)) {
    fs::create_directories(models_dir, ec);
    if (ec) return make_error(ec.message());
  }
  remove_stale_parts(model);
  auto client = config::backend_http_client(app);
  if (!client) return Error{client.error()};
  if (!platform::is_https_or_loopback_http(url)) {
    return make_error("refused model URL \"" + url + "\": it must use https, or http on a loopback host");
  }

  PartFile part;
  std::optional<int> bad_status;
  std::optional<std::string> file_error;
  std::uint64_t total = 0, written = 0;
  bool created = false;

  platform::HttpRequest request;
  request.url = url;
  request.total_timeout = kDownloadTimeout;
  request.on_head = [&](const platform::HttpResponse& head) {
    if (head.status < 200 || head.status > 299) {
      bad_status = head.status;
      return false;
    }
    total = head.content_length.value_or(0);
    auto made = part.create(model);
    if (!made) {
      file_error = made.error();
      return false;
    }
    created = true;
    return true;
  };
  request.on_body = [&](std::string_view chunk) {
    auto wrote = part.write(chunk);
    if (!wrote) {
      file_error = wrote.error();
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
  if (file_error) return Error{*file_error};
  if (!response) return Error{response.error()};
  if (!created) return make_error("the download ended without a response body");
  if (response->content_length && written != *response->content_length) {
    return make_error("the download was cut off: " + std::to_string(written) + " of " +
                      std::to_string(*response->content_length) + " bytes");
  }
  return part.finish_as(model);
}

struct Flight {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  Result<void> result;
};

std::mutex flights_mutex;
std::shared_ptr<Flight> current_flight;  // guarded by flights_mutex

}  // namespace

Result<fs::path> model_file_path(const shell::App& app) {
  auto dir = platform::app_data_dir(app.context().identifier);
  if (!dir) return Error{dir.error()};
  return *dir / kModelRelativePath;
}

Result<bool> check_model_status(const shell::App& app) {
  auto path = model_file_path(app);
  if (!path) return Error{path.error()};
  return is_present(*path);
}

Result<void> download_model(const shell::App& app) { return download_model_from(app, config::build::kModelUrl); }

Result<void> download_model_from(const shell::App& app, const std::string& url) {
  auto model = model_file_path(app);
  if (!model) return Error{model.error()};
  if (is_present(*model)) return ok();

  std::shared_ptr<Flight> flight;
  bool leader = false;
  {
    std::lock_guard lock(flights_mutex);
    if (!current_flight) {
      current_flight = std::make_shared<Flight>();
      leader = true;
    }
    flight = current_flight;
  }
  if (!leader) {
    std::unique_lock lock(flight->mutex);
    flight->finished.wait(lock, [&] { return flight->done; });
    return flight->result;
  }

  Result<void> result = is_present(*model) ? ok() : transfer(app, url, *model);
  {
    std::lock_guard lock(flights_mutex);
    current_flight.reset();
  }
  {
    std::lock_guard lock(flight->mutex);
    flight->result = result;
    flight->done = true;
  }
  flight->finished.notify_all();
  return result;
}

}  // namespace quillo::model
