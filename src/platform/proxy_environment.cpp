#include "platform/proxy_environment.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace quillo::platform {

namespace {

struct Variable {
  const char* name;
  std::string value;
};

std::optional<Variable> variable(const EnvironmentLookup& lookup, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    if (!name) continue;
    const char* value = lookup(name);
    if (value && *value) return Variable{name, value};
  }
  return std::nullopt;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Printable ASCII without blanks, and every "%" the start of an escape.
bool clean_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7f) return false;
    if (c == '%' && (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))) return false;
  }
  return true;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dotted decimal, four parts of at most 255.
bool valid_ipv4(std::string_view host) {
  for (int part = 0; part < 4; ++part) {
    auto dot = host.find('.');
    auto label = host.substr(0, dot);
    unsigned value = 0;
    if (!all_digits(label) || label.size() > 3 || (std::from_chars(label.data(), label.data() + label.size(), value), value > 255)) {
      return false;
    }
    if (part == 3) return dot == std::string_view::npos;
    if (dot == std::string_view::npos) return false;
    host.remove_prefix(dot + 1);
  }
  return false;
}

bool valid_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto inner = host.substr(1, host.size() - 2);
    return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) { return is_hex(c) || c == ':' || c == '.'; });
  }
  bool name = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
  });
  // A name whose last label is a number is read as an IPv4 address, as URL parsers do.
  auto last = host.substr(host.rfind('.') + 1);
  if (name && (all_digits(last) || last.starts_with("0x") || last.starts_with("0X"))) return valid_ipv4(host);
  return name;
}

bool valid_port(std::string_view port) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return !port.empty() && port.size() <= 5 && error == std::errc() && end == port.data() + port.size() && value >= 1 &&
         value <= 65535;
}

// scheme://[user[:password]@]host[:port][/path], with a scheme that names a proxy.
bool valid_address(std::string_view address) {
  if (!clean_text(address)) return false;
  auto separator = address.find("://");
  std::string scheme(address.substr(0, separator));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes)) return false;
  auto rest = address.substr(separator + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.size() < rest.size() && rest[authority.size()] != '/') return false;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    return valid_host(authority.substr(0, colon)) && valid_port(authority.substr(colon + 1));
  }
  return valid_host(authority);
}

// The variable's address, with a scheme; nullopt when unset. A malformed one is listed by name.
std::optional<std::string> proxy_address(const EnvironmentLookup& lookup, const char* lower, const char* upper,
                                         std::vector<std::string>& malformed) {
  auto found = variable(lookup, lower, upper);
  if (!found) return std::nullopt;
  std::string address = found->value.find("://") == std::string::npos ? "http://" + found->value : found->value;
  if (!valid_address(address)) {
    malformed.emplace_back(found->name);
    return std::nullopt;
  }
  // GLib's SOCKS5 client always leaves the name lookup to the proxy, which is what socks5h asks for.
  if (address.starts_with("socks5h://")) return "socks5://" + address.substr(10);
  return address;
}

std::vector<std::string> host_list(std::string_view text) {
  std::vector<std::string> hosts;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    auto first = entry.find_first_not_of(" \t");
    auto last = entry.find_last_not_of(" \t");
    if (first != std::string_view::npos) hosts.emplace_back(entry.substr(first, last - first + 1));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return hosts;
}

}  // namespace

std::optional<ProxyEnvironment> proxy_environment(const EnvironmentLookup& lookup) {
  ProxyEnvironment proxy;
  proxy.http = proxy_address(lookup, "http_proxy", nullptr, proxy.malformed);
  proxy.https = proxy_address(lookup, "https_proxy", "HTTPS_PROXY", proxy.malformed);
  proxy.all = proxy_address(lookup, "all_proxy", "ALL_PROXY", proxy.malformed);
  if (!proxy.http && !proxy.https && !proxy.all && proxy.malformed.empty()) return std::nullopt;
  if (auto exempt = variable(lookup, "no_proxy", "NO_PROXY")) proxy.no_proxy = host_list(exempt->value);
  return proxy;
}

}  // namespace quillo::platform
