#pragma once
// The HTTP client the application logic uses: one request at a time, body collected or
// streamed, redirects followed only to https (http only on a loopback host).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillo::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // names in lower case, in the order received
  // The exact body length the server declared, when it declared one.
  std::optional<std::uint64_t> content_length;
  std::string body;  // empty when the body was streamed

  std::optional<std::string> header(std::string_view name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;  // connecting until the last body byte
  int max_redirects = 10;
  // A collected body longer than this fails the request (not checked when streaming).
  std::optional<std::uint64_t> max_body_bytes;
  // A 2xx answer ends the transfer once its headers are in: its body is not read.
  bool skip_success_body = false;
  // Streaming: on_head once the final response's headers are in, then on_body for every
  // chunk in order. Returning false from either stops the transfer with an error.
  std::function<bool(const HttpResponse& head)> on_head;
  std::function<bool(std::string_view chunk)> on_body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Fails when nothing usable came back: a refused header or URL, no connection, TLS,
  // a time-out, a cut-off body, a refused redirect. Any status counts as a response.
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// https, or http to localhost, 127.0.0.0/8 or ::1.
bool is_https_or_loopback_http(std::string_view url);

// The URL names localhost, 127.0.0.0/8 or ::1.
bool has_loopback_host(std::string_view url);

// A header name or value that would end the header line early.
bool is_unsafe_header_text(std::string_view text);

// The body as UTF-8, decoded from the charset of the content type (UTF-8 by default).
Result<std::string> response_text(const HttpResponse& response);

}  // namespace quillo::platform
