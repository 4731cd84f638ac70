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
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/linux/curl_http_client.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quillo::test {

// A Node.js server of tests/backend started for the length of a test, with `env` set over
// the current environment; it prints "listening <port>" once it accepts connections.
class NodeServer {
 public:
  NodeServer(const std::string& script_name, const std::vector<std::string>& env) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(QUILLO_SOURCE_DIR) + "/tests/backend/" + script_name;
    std::vector<std::string> env_text = env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& mine : env) replaced |= entry.rfind(mine.substr(0, mine.find('=') + 1), 0) == 0;
      if (!replaced) env_text.push_back(entry);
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
    if (std::fscanf(from_server, "listening %d", &port_) != 1) throw std::runtime_error(script_name + " did not start");
    std::fclose(from_server);
  }

  ~NodeServer() {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }

  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class BackendStandIn {
 public:
  // Port 0 picks a free one; the built web UI only talks to the default address's port.
  explicit BackendStandIn(std::optional<std::filesystem::path> storage_dir = std::nullopt, int listen_port = 0)
      : server_("server.js", environment(state_dir_.path(), storage_dir, listen_port)),
        base_("http://127.0.0.1:" + std::to_string(server_.port())) {}

  int port() const { return server_.port(); }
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

  // {op, mode: "error"|"stall"|"426"|"cut"|"chunked"|"truncate"|"redirect"|"raw", status, body, bodyBase64,
  // contentType}; "cut" sends half the body of any operation, "truncate" half a storage object,
  // "raw" the body as the whole answer on the connection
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

  static std::string encode_base64(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      unsigned chunk = static_cast<unsigned char>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
      out += kAlphabet[chunk >> 18 & 63];
      out += kAlphabet[chunk >> 12 & 63];
      out += i + 1 < bytes.size() ? kAlphabet[chunk >> 6 & 63] : '=';
      out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    }
    return out;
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
  // Fresh state for each test, with the test-only admin routes switched on.
  static std::vector<std::string> environment(const std::filesystem::path& state_dir,
                                              const std::optional<std::filesystem::path>& storage_dir, int port) {
    // An empty storage folder stands for the stand-in's own.
    return {"QUILLO_BACKEND_PORT=" + std::to_string(port), "QUILLO_BACKEND_STATE_DIR=" + state_dir.string(),
            "QUILLO_BACKEND_ADMIN=1", "QUILLO_STORAGE_DIR=" + (storage_dir ? storage_dir->string() : std::string())};
  }

  TempDir state_dir_;  // before the server, which keeps its state there
  NodeServer server_;
  std::string base_;
  mutable platform::CurlHttpClient client_;
};

}  // namespace quillo::test
