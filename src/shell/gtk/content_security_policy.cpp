#include "shell/gtk/content_security_policy.h"

namespace quillo::shell {

namespace {

struct Origin {
  std::string scheme;
  std::string authority;  // host[:port]
  std::string host;
};

bool parse_origin(std::string_view url, Origin& out) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  out.scheme = std::string(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return false;  // credentials have no place here
  out.authority = std::string(rest);
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    out.host = std::string(rest.substr(0, close + 1));
  } else {
    out.host = std::string(rest.substr(0, rest.find(':')));
  }
  for (char c : out.authority) {
    // Anything that could end the source expression or the directive is refused.
    if (c == ' ' || c == ';' || c == ',' || c == '\'' || static_cast<unsigned char>(c) < 0x21) return false;
  }
  return !out.host.empty();
}

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

std::string content_security_policy(std::string_view backend_url) {
  std::string connect = "'self'";
  Origin origin;
  if (parse_origin(backend_url, origin)) {
    if (origin.scheme == "http" && is_loopback(origin.host)) {
      connect += " http://" + origin.authority + " ws://" + origin.authority;
    } else {
      // A plain-http backend elsewhere gets the secure forms only: the client refuses it anyway.
      connect += " https://" + origin.authority + " wss://" + origin.authority;
    }
  }
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: https:; "
         "connect-src " + connect + "; "
         "object-src 'none'; "
         "base-uri 'self'";
}

}  // namespace quillo::shell
