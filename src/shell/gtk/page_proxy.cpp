#include "shell/gtk/page_proxy.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/proxy_environment.h"

namespace quillo::shell {

void use_environment_proxy(WebKitWebsiteDataManager* data) {
  auto proxy = platform::proxy_environment([](const char* name) { return std::getenv(name); });
  if (!proxy) return;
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
