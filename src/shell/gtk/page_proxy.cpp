#include "shell/gtk/page_proxy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/proxy_environment.h"

namespace quillo::shell {

void use_environment_proxy(WebKitWebsiteDataManager* data) {
  auto proxy = platform::proxy_environment([](const char* name) { return std::getenv(name); });
  if (!proxy) return;
  // WebKit's URL parser has the last word: settings it refuses would leave its own resolver in force.
  const std::pair<const char*, std::optional<std::string>*> variables[] = {
      {"http_proxy", &proxy->http}, {"https_proxy", &proxy->https}, {"all_proxy", &proxy->all}};
  for (const auto& [name, address] : variables) {
    if (!*address) continue;
    WebKitNetworkProxySettings* probe = webkit_network_proxy_settings_new((*address)->c_str(), nullptr);
    if (probe) {
      webkit_network_proxy_settings_free(probe);
    } else {
      proxy->malformed.emplace_back(name);
      address->reset();
    }
  }
  // The value may hold the proxy's password: only the name is told.
  for (const auto& name : proxy->malformed) {
    std::fprintf(stderr, "%s is not a proxy address; the pages leave it out\n", name.c_str());
  }
  // WebKit's own resolver would read the variables again, without the loopback exemption.
  if (!proxy->http && !proxy->https && !proxy->all) {
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  if (std::find(proxy->no_proxy.begin(), proxy->no_proxy.end(), "*") != proxy->no_proxy.end()) {
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  std::vector<std::string> exempt = {"localhost", "127.0.0.0/8", "::1"};
  exempt.insert(exempt.end(), proxy->no_proxy.begin(), proxy->no_proxy.end());
  std::vector<const char*> hosts;
  for (const auto& host : exempt) hosts.push_back(host.c_str());
  hosts.push_back(nullptr);
  WebKitNetworkProxySettings* settings =
      webkit_network_proxy_settings_new(proxy->all ? proxy->all->c_str() : nullptr, hosts.data());
  // A WebSocket opens with an HTTP request: it takes the proxy of that scheme.
  const std::pair<const char*, const std::optional<std::string>*> schemes[] = {
      {"http", &proxy->http}, {"ws", &proxy->http}, {"https", &proxy->https}, {"wss", &proxy->https}};
  for (const auto& [scheme, address] : schemes) {
    if (*address) webkit_network_proxy_settings_add_proxy_for_scheme(settings, scheme, (*address)->c_str());
  }
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace quillo::shell
