#pragma once
// Starts the local backend stand-in (tests/backend/server.js) on a free loopback port for
// the length of a test, with its admin API on and a fresh state folder of its own, and
// talks to its admin API.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/curl_http_client.h"
#include "shell/json.h"

extern char** environ;

namespace quillo::test {

class BackendStandIn {
 public:
  // Port 0 picks a free one; the built web UI only talks to the default address's port.
  explicit BackendStandIn(std::optional<std::filesystem::path> storage_dir = std::nullopt, int listen_port = 0) {
    std::string state_template = (std::filesystem::temp_directory_path() / "quillo-backend-state-XXXXXX").string();
    if (!mkdtemp(state_template.data())) throw std::runtime_error("mkdtemp failed");
    state_dir_ = state_template;
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(QUILLO_SOURCE_DIR) + "/tests/backend/server.js";
    std::vector<std::string> env_text = {"QUILLO_BACKEND_PORT=" + std::to_string(listen_port),
                                         "QUILLO_BACKEND_STATE_DIR=" + state_dir_.string(), "QUILLO_BACKEND_ADMIN=1"};
    if (storage_dir) env_text.push_back("QUILLO_STORAGE_DIR=" + storage_dir->string());
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("QUILLO_BACKEND_", 0) != 0 && entry.rfind("QUILLO_STORAGE_DIR=", 0) != 0) env_text.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {"node", script.c_str(), nullptr};
    if (posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) {
      throw std::runtime_error("cannot start node");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE* from_server = fdopen(out[0], "r");
    int port = 0;
    if (std::fscanf(from_server, "listening %d", &port) != 1) throw std::runtime_error("the stand-in did not start");
    std::fclose(from_server);
    base_ = "http://127.0.0.1:" + std::to_string(port);
  }

  ~BackendStandIn() {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(state_dir_, ignored);
  }

  const std::string& base() const { return base_; }

  Json admin(const std::string& method, const std::string& route, const Json& body = nullptr) const {
    platform::HttpRequest request;
    request.method = method;
    request.url = base_ + "/__admin/" + route;
    if (!body.is_null()) request.body = body.dump();
    request.total_timeout = std::chrono::seconds(10);
    auto response = client_.send(request);
    if (!response || response->status != 200) throw std::runtime_error("admin call failed: " + route);
    return Json::parse(response->body);
  }

  // {op, mode: "error"|"stall"|"426"|"cut"|"chunked"|"truncate"|"redirect", status, body, bodyBase64,
  // contentType}; "cut" sends half the body of any operation, "truncate" half a storage object
  void set(const Json& rule) const { admin("POST", "fail", rule); }
  Json log() const { return admin("GET", "log"); }
  std::string sign_in(const std::string& email = "dictation@example.test") const {
    return admin("POST", "session", {{"email", email}})["access_token"];
  }

  // The account that an "Authorization" header value signs in, when this stand-in issued
  // its token.
  std::optional<std::string> account_of(const std::string& authorization) const {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = base_ + "/auth/v1/user";
    request.headers = {{"Authorization", authorization}};
    request.total_timeout = std::chrono::seconds(10);
    auto response = client_.send(request);
    if (!response || response->status != 200) return std::nullopt;
    Json user = Json::parse(response->body, nullptr, false);
    if (!user.is_object() || !user.contains("email") || !user["email"].is_string()) return std::nullopt;
    return user["email"].get<std::string>();
  }

  // Requests to paths starting with `prefix`, bodies decoded.
  std::vector<Json> requests(const std::string& prefix) const {
    std::vector<Json> found;
    for (auto& entry : log()) {
      if (entry["path"].get<std::string>().rfind(prefix, 0) == 0) {
        entry["body"] = decode_base64(entry["body"]);
        found.push_back(entry);
      }
    }
    return found;
  }

  static std::string decode_base64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
      auto at = kAlphabet.find(c);
      if (at == std::string::npos) break;
      buffer = (buffer << 6) | static_cast<unsigned>(at);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += static_cast<char>((buffer >> bits) & 0xff);
      }
    }
    return out;
  }

 private:
  std::filesystem::path state_dir_;
  pid_t pid_ = -1;
  std::string base_;
  mutable platform::CurlHttpClient client_;
};

}  // namespace quillo::test
