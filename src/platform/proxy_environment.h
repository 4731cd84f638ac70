#pragma once
// The user's proxy as the environment gives it, read the way libcurl reads it for the native
// calls, for a client that must be handed it (the pages' network session).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillo::platform {

struct ProxyEnvironment {
  // Proxy addresses, each with a scheme ("http://" where the variable gives none).
  std::optional<std::string> http, https, all;
  // The entries of no_proxy as it lists them; "*" exempts every host.
  std::vector<std::string> no_proxy;
  // The names of the variables set to something that is no proxy address, left out above.
  std::vector<std::string> malformed;
};

// A variable's value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// http_proxy (lower case only: any program can set HTTP_PROXY for a CGI child),
// https_proxy, all_proxy and no_proxy, each before its upper-case form; an empty value
// counts as unset. nullopt when no proxy variable is set at all, malformed ones included.
std::optional<ProxyEnvironment> proxy_environment(const EnvironmentLookup& lookup);

}  // namespace quillo::platform
