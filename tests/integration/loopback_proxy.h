#pragma once
// The forwarding proxy of tests/backend/proxy.js in front of a backend stand-in. Its TLS
// front shows a certificate for `host` made here with openssl; the client under test
// trusts it through its CA file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "backend_stand_in.h"
#include "support/temp_dir.h"

namespace quillo::test {

class LoopbackProxy {
 public:
  LoopbackProxy(const BackendStandIn& upstream, const std::string& host)
      : server_("proxy.js", environment(dir_.path(), upstream, host)) {}

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  std::string ca_file() const { return (dir_.path() / "cert.pem").string(); }

  // {method, target, headers} of every request that reached the proxy.
  Json log() const {
    platform::HttpRequest request;
    request.url = url() + "/__log";
    request.total_timeout = std::chrono::seconds(10);
    auto response = client_.send(request);
    if (!response || response->status != 200) throw std::runtime_error("the proxy's log cannot be read");
    return Json::parse(response->body);
  }

 private:
  static std::vector<std::string> environment(const std::filesystem::path& dir, const BackendStandIn& upstream,
                                              const std::string& host) {
    std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    std::vector<std::string> args = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=" + host,
                                     "-addext", "subjectAltName=DNS:" + host, "-keyout", key, "-out", cert};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = -1;
    bool started = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("openssl could not make the test certificate");
    }
    return {"QUILLO_PROXY_UPSTREAM=" + std::to_string(upstream.port()), "QUILLO_TLS_KEY=" + key,
            "QUILLO_TLS_CERT=" + cert};
  }

  TempDir dir_;
  NodeServer server_;
  mutable platform::CurlHttpClient client_;
};

}  // namespace quillo::test
