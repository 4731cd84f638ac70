#include "platform/proxy_environment.h"

#include <string_view>

namespace quillo::platform {

namespace {

std::optional<std::string> variable(const EnvironmentLookup& lookup, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    if (!name) continue;
    const char* value = lookup(name);
    if (value && *value) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> proxy_address(const EnvironmentLookup& lookup, const char* lower, const char* upper) {
  auto address = variable(lookup, lower, upper);
  if (!address) return std::nullopt;
  if (address->find("://") == std::string::npos) return "http://" + *address;
  // GLib's SOCKS5 client always leaves the name lookup to the proxy, which is what socks5h asks for.
  if (address->starts_with("socks5h://")) return "socks5://" + address->substr(10);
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
  proxy.http = proxy_address(lookup, "http_proxy", nullptr);
  proxy.https = proxy_address(lookup, "https_proxy", "HTTPS_PROXY");
  proxy.all = proxy_address(lookup, "all_proxy", "ALL_PROXY");
  if (!proxy.http && !proxy.https && !proxy.all) return std::nullopt;
  if (auto exempt = variable(lookup, "no_proxy", "NO_PROXY")) proxy.no_proxy = host_list(*exempt);
  return proxy;
}

}  // namespace quillo::platform
