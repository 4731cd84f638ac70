#include "platform/http_client.h"

#include <curl/curl.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/unicode.h"

namespace quillo::platform {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

bool is_loopback_host(std::string host) {
  host = lower(host);
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8 in dotted form; curl has already normalised the address.
  unsigned a, b, c, d;
  char extra;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) == 4 && a == 127 && b < 256 &&
         c < 256 && d < 256;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

namespace {

struct UrlParts {
  std::string scheme, host;
};

std::optional<UrlParts> scheme_and_host(std::string_view url) {
  if (!is_valid_utf8(url) || url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return UrlParts{*scheme, *host};
}

}  // namespace

bool is_https_or_loopback_http(std::string_view url) {
  auto parts = scheme_and_host(url);
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  return parts->scheme == "http" && is_loopback_host(parts->host);
}

bool has_loopback_host(std::string_view url) {
  auto parts = scheme_and_host(url);
  return parts && is_loopback_host(parts->host);
}

bool is_unsafe_header_text(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

Result<std::string> response_text(const HttpResponse& response) {
  std::string charset = "utf-8";
  if (auto type = response.header("content-type")) {
    std::string lowered = lower(*type);
    auto at = lowered.find("charset=");
    if (at != std::string::npos) {
      charset = lowered.substr(at + 8);
      charset = charset.substr(0, charset.find_first_of("; \t"));
      if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') charset = charset.substr(1, charset.size() - 2);
    }
  }
  if (charset == "utf-8" || charset == "utf8") {
    if (is_valid_utf8(response.body)) return response.body;
  }
  // Other charsets, and UTF-8 with bad bytes (replaced by U+FFFD), go through ICU.
  UErrorCode status = U_ZERO_ERROR;
  std::string out(response.body.size() * 4 + 4, '\0');
  int32_t length = ucnv_convert("UTF-8", charset.c_str(), out.data(), static_cast<int32_t>(out.size()),
                                response.body.data(), static_cast<int32_t>(response.body.size()), &status);
  if (U_FAILURE(status)) return make_error("error decoding response body: unknown charset " + charset);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace quillo::platform
