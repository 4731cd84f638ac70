#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace quillo::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse response;
  std::optional<std::string> location;
  bool head_done = false;   // headers of the response that carries the body are in
  bool redirect = false;    // this hop answers with a redirect: its body is dropped
  bool stopped = false;     // a callback of the caller asked to stop
  bool skipped = false;     // a 2xx answer whose body the caller does not read
  bool too_large = false;
  std::optional<std::string> malformed;
  CURL* curl = nullptr;
};

std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == text.npos) return "";
  auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// RFC 9112, 6.3: differing Content-Length values make the length unknowable.
bool has_conflicting_lengths(const HttpHeaders& headers) {
  std::optional<std::string> first;
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string item = trim(rest.substr(0, comma));
      rest = comma == rest.npos ? std::string_view() : rest.substr(comma + 1);
      if (!first) first = item;
      if (item != *first) return true;
    }
  }
  return false;
}

// Called once the headers of the answer that carries the body are in; 0 stops the transfer.
size_t finish_head(Transfer& t, size_t line_size) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    t.response.content_length = static_cast<std::uint64_t>(length);
  }
  t.head_done = true;
  if (has_conflicting_lengths(t.response.headers)) {
    t.malformed = "conflicting Content-Length headers";
    return 0;
  }
  bool success = t.response.status >= 200 && t.response.status <= 299;
  if (success && t.request->skip_success_body) {
    t.skipped = true;
    return 0;
  }
  if (t.request->on_head && !t.request->on_head(t.response)) {
    t.stopped = true;
    return 0;
  }
  return line_size;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Trailer fields of a chunked body come here too; the head is complete already.
  if (t.head_done) return line.size();
  if (line.rfind("HTTP/", 0) == 0) {
    t.response.headers.clear();
    t.location.reset();
    auto space = line.find(' ');
    t.response.status = space == line.npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    return line.size();
  }
  if (trim(line).empty()) {
    if (t.response.status >= 100 && t.response.status < 200) return line.size();  // an interim answer
    t.redirect = is_redirect_status(t.response.status) && t.location.has_value();
    return t.redirect ? line.size() : finish_head(t, line.size());
  }
  auto colon = line.find(':');
  if (colon == line.npos) return line.size();
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string value = trim(line.substr(colon + 1));
  if (name == "location") t.location = value;
  t.response.headers.emplace_back(std::move(name), std::move(value));
  return line.size();
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  if (t.redirect) return chunk.size();
  if (t.request->on_body) {
    if (!t.request->on_body(chunk)) {
      t.stopped = true;
      return 0;
    }
    return chunk.size();
  }
  if (t.request->max_body_bytes && t.response.body.size() + chunk.size() > *t.request->max_body_bytes) {
    t.too_large = true;
    return 0;
  }
  t.response.body.append(chunk);
  return chunk.size();
}

std::optional<std::string> host_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  std::string out(host);
  curl_free(host);
  return out;
}

// The redirect target resolved against the URL that answered.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* full = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
  std::string out(full);
  curl_free(full);
  return out;
}

Error request_error(const std::string& url, const std::string& why) {
  return make_error("error sending request for url (" + url + "): " + why);
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::optional<std::string> ca_file) : ca_file_(std::move(ca_file)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> CurlHttpClient::send(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    // The value may be a token: name the header only.
    if (is_unsafe_header_text(name) || is_unsafe_header_text(value) || name.empty()) {
      return make_error("builder error: invalid header value for " + name);
    }
  }
  auto deadline = request.total_timeout ? std::optional(Clock::now() + *request.total_timeout) : std::nullopt;
  HttpRequest hop = request;
  std::optional<std::string> first_host = host_of(request.url);

  for (int redirects = 0;; ++redirects) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return make_error("builder error: cannot create an HTTP client");
    Transfer t;
    t.request = &hop;
    t.curl = curl.get();
    char errors[CURL_ERROR_SIZE] = "";

    curl_slist* list = nullptr;
    for (const auto& [name, value] : hop.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca_file_) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_->c_str());
    // A proxy's own "200 Connection established" block is not the answer.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A proxy is elsewhere: what it calls loopback is not ours, and it would see plain http.
    if (has_loopback_host(hop.url)) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (hop.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, hop.body.data());
      if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    if (request.connect_timeout) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return request_error(hop.url, "operation timed out");
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }

    CURLcode code = curl_easy_perform(c);
    if (t.skipped) return std::move(t.response);
    if (t.malformed) return request_error(hop.url, *t.malformed);
    if (t.too_large) return make_error("error decoding response body: the body is larger than allowed");
    if (t.stopped) return make_error("the transfer was stopped by its receiver");
    if (code != CURLE_OK) {
      // libcurl's text for a proxy it cannot use repeats the variable, password and all.
      bool names_proxy = code == CURLE_COULDNT_RESOLVE_PROXY;
      std::string why = errors[0] && !names_proxy ? trim(errors) : curl_easy_strerror(code);
      return request_error(hop.url, why);
    }
    if (!t.redirect) {
      if (!t.head_done && hop.on_head && !hop.on_head(t.response)) {
        return make_error("the transfer was stopped by its receiver");
      }
      return std::move(t.response);
    }

    if (redirects >= request.max_redirects) return request_error(hop.url, "too many redirects");
    auto target = resolve(hop.url, *t.location);
    if (!target) return request_error(hop.url, "invalid redirect location");
    if (!is_https_or_loopback_http(*target)) {
      return request_error(hop.url, "refused redirect to " + *target + ": only https, or http on a loopback host");
    }
    // Credentials go to the host they were meant for only.
    if (host_of(*target) != first_host) {
      std::erase_if(hop.headers, [](const auto& h) {
        std::string name = h.first;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return name == "authorization" || name == "cookie";
      });
    }
    if (t.response.status == 303 || ((t.response.status == 301 || t.response.status == 302) && hop.method == "POST")) {
      hop.method = "GET";
      hop.body.clear();
    }
    hop.url = *target;
  }
}

}  // namespace quillo::platform
