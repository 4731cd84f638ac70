// Downloading a 1 GiB model file from the local backend stand-in: download_model_from on
// the curl client against `curl -s -o` of the same address, in turns. Reports the wall
// times, their ratio and the growth of this process's peak resident memory during our
// download (the peak is reset before each). Needs node; run from the source tree or pass it.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench_app.h"
#include "model/speech_model.h"
#include "platform/linux/curl_http_client.h"
#include "support/header_only_model.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr std::uint64_t kSize = 1ull << 30;
constexpr char kObject[] = "/storage/v1/object/public/models/ggml-large-v3-turbo-q5_0.bin";

// A model's header, so that the download installs it, then random bytes.
void write_big_file(const fs::path& path) {
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (auto& word : block) word = random();
  std::ofstream out(path, std::ios::binary);
  const std::string header = quillo::test::header_only_model();
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  const std::uint64_t block_bytes = block.size() * 8;
  for (std::uint64_t done = header.size(); done < kSize; done += block_bytes) {
    block[done / (1 << 20) % block.size()] ^= done;  // no two MiB alike
    std::uint64_t part = std::min(block_bytes, kSize - done);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(part));
  }
}

pid_t spawn(const std::vector<std::string>& argv, char** envp, int stdout_fd = -1) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// The stand-in on a free loopback port, serving public storage from `storage`, its state in `state`.
class StandIn {
 public:
  StandIn(const fs::path& script, const fs::path& storage, const fs::path& state) {
    std::vector<std::string> env = {"QUILLO_BACKEND_PORT=0", "QUILLO_STORAGE_DIR=" + storage.string(),
                                    "QUILLO_BACKEND_STATE_DIR=" + state.string()};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawn({"node", script.string()}, envp.data(), fds[1]);
    close(fds[1]);
    FILE* from = fdopen(fds[0], "r");
    int port = 0;
    if (pid_ > 0 && std::fscanf(from, "listening %d", &port) == 1) base_ = "http://127.0.0.1:" + std::to_string(port);
    std::fclose(from);
  }
  ~StandIn() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& base() const { return base_; }

 private:
  pid_t pid_ = -1;
  std::string base_;
};

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Resets the peak resident size to the current one.
bool reset_peak_memory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  fs::path script = argc > 1 ? fs::path(argv[1]) : fs::path(QUILLO_SOURCE_DIR) / "tests/backend/server.js";
  quillo::platform::Services services;
  services.http_client = std::make_shared<quillo::platform::CurlHttpClient>();
  quillo::bench::BenchApp bench(std::move(services));
  fs::path storage = bench.scratch() / "storage";
  fs::create_directories(storage / "models");
  write_big_file(storage / "models" / "ggml-large-v3-turbo-q5_0.bin");
  StandIn server(script, storage, bench.scratch() / "backend-state");
  if (server.base().empty()) {
    std::fprintf(stderr, "the backend stand-in did not start\n");
    return 1;
  }
  const std::string url = server.base() + kObject;
  const fs::path curl_out = bench.scratch() / "curl.bin";
  const fs::path model = bench.data_dir() / quillo::model::kModelRelativePath;

  std::vector<double> ours, curls, curl_syncs, growth, curl_peaks;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    pid_t curl = spawn({"curl", "-s", "-o", curl_out.string(), url}, environ);
    int status = 0;
    rusage usage{};
    wait4(curl, &status, 0, &usage);
    curls.push_back(seconds_since(start));
    curl_peaks.push_back(usage.ru_maxrss / 1024.0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::file_size(curl_out) != kSize) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    // What curl's file would cost to make durable, as ours is before its rename.
    start = Clock::now();
    int fd = ::open(curl_out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    curl_syncs.push_back(seconds_since(start));
    fs::remove(curl_out);

    if (!reset_peak_memory()) std::fprintf(stderr, "cannot reset the peak memory: figures include earlier peaks\n");
    long before = status_kib("VmHWM:");
    start = Clock::now();
    auto downloaded = quillo::model::download_model_from(bench.app(), url);
    ours.push_back(seconds_since(start));
    growth.push_back((status_kib("VmHWM:") - before) / 1024.0);
    if (!downloaded || fs::file_size(model) != kSize) {
      std::fprintf(stderr, "download_model_from failed: %s\n", downloaded ? "wrong size" : downloaded.error().c_str());
      return 1;
    }
    fs::remove(model);
    std::printf(
        "run %d: download_model %.2f s (peak memory +%.1f MiB), curl -s -o %.2f s (curl's peak %.1f MiB; an fsync "
        "of its file afterwards %.2f s)\n",
        run + 1, ours.back(), growth.back(), curls.back(), curl_peaks.back(), curl_syncs.back());
  }
  fs::remove_all(storage);

  using quillo::bench::median;
  double ratio = median(ours) / median(curls);
  double most_growth = *std::max_element(growth.begin(), growth.end());
  std::printf("bench-result\tdownloading 1 GiB from the loopback stand-in\t<= 1.10 x curl -s -o\t"
              "%.2f s vs curl %.2f s, ratio %.2f (median of %d; curl's file then took %.2f s more to fsync)\t%s\n",
              median(ours), median(curls), ratio, kRuns, median(curl_syncs), ratio <= 1.10 ? "met" : "short");
  std::printf("bench-result\tpeak memory growth while downloading 1 GiB\t< 32 MiB\t"
              "%.1f MiB at most over %d runs (curl's own peak RSS %.1f MiB)\t%s\n",
              most_growth, kRuns, median(curl_peaks), most_growth < 32 ? "met" : "short");
  return 0;
}
