#include "platform/proxy_environment.h"

#include <gtest/gtest.h>

#include <map>

namespace quillo::platform {
namespace {

struct Case {
  const char* what;
  std::map<std::string, std::string> variables;
  std::optional<std::string> http, https, all;
  std::vector<std::string> no_proxy;
  bool none = false;  // no proxy variable counts as set
};

TEST(ProxyEnvironment, ReadsTheVariablesAsTheNativeCallsDo) {
  const Case cases[] = {
      {"nothing set", {}, {}, {}, {}, {}, true},
      {"only no_proxy", {{"no_proxy", "example.org"}}, {}, {}, {}, {}, true},
      {"empty values count as unset", {{"http_proxy", ""}, {"HTTPS_PROXY", ""}, {"all_proxy", ""}}, {}, {}, {}, {}, true},
      // Any program can set HTTP_PROXY for a CGI child from a request's Proxy header.
      {"upper-case HTTP_PROXY is not read", {{"HTTP_PROXY", "http://p:1"}}, {}, {}, {}, {}, true},
      {"lower case before upper case",
       {{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:1"}, {"ALL_PROXY", "http://all:1"},
        {"all_proxy", "http://all-lower:1"}},
       {}, "http://lower:1", "http://all-lower:1", {}},
      {"an empty lower-case value leaves the upper-case one", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://up:1"}},
       {}, "http://up:1", {}, {}},
      {"an address without a scheme is an http proxy", {{"http_proxy", "proxy.corp:3128"}}, "http://proxy.corp:3128",
       {}, {}, {}},
      {"socks5h is GLib's socks5", {{"all_proxy", "socks5h://127.0.0.1:9050"}}, {}, {}, "socks5://127.0.0.1:9050", {}},
      {"no_proxy entries trimmed, empty ones dropped",
       {{"http_proxy", "http://p:1"}, {"NO_PROXY", " .corp.example, 10.0.0.0/8 ,,\tintranet,"}}, "http://p:1", {}, {},
       {".corp.example", "10.0.0.0/8", "intranet"}},
      {"no_proxy before NO_PROXY", {{"all_proxy", "http://p:1"}, {"no_proxy", "*"}, {"NO_PROXY", "x"}}, {}, {},
       "http://p:1", {"*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto proxy = proxy_environment([&](const char* name) -> const char* {
      auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    ASSERT_EQ(!proxy, c.none);
    if (!proxy) continue;
    EXPECT_EQ(proxy->http, c.http);
    EXPECT_EQ(proxy->https, c.https);
    EXPECT_EQ(proxy->all, c.all);
    EXPECT_EQ(proxy->no_proxy, c.no_proxy);
    EXPECT_EQ(proxy->malformed, std::vector<std::string>{});
  }
}

// What no proxy client can use is left out and named, never passed on for WebKit to refuse.
TEST(ProxyEnvironment, LeavesOutWhatIsNoProxyAddress) {
  const std::pair<const char*, bool> addresses[] = {
      {"http://proxy.corp:3128", true},
      {"http://user:p%40ss@proxy.corp:3128/", true},
      {"https://[2001:db8::1]:8443", true},
      {"socks5://[::1]", true},
      {"proxy.corp", true},
      {"http://proxy.corp:port", false},
      {"http://proxy.corp:", false},
      {"http://proxy.corp:70000", false},
      {"%zz", false},
      {"http://us%zzer@proxy.corp:3128", false},
      {"http://proxy.corp:3128/%4", false},
      {"http://", false},
      {"http://@:3128", false},
      {"http://pro xy:3128", false},
      {"http://proxy.corp\n:3128", false},
      {"ftp://proxy.corp:21", false},
      {"http://[zz::1]:80", false},
      {"http://proxy.corp:3128?x", false},
      {"http://10.0.0.1:3128", true},
      {"http://999.0.0.1:3128", false},
      {"http://proxy.123:3128", false},
      {"http://10.1:3128", false},
  };
  for (const auto& [address, valid] : addresses) {
    SCOPED_TRACE(address);
    std::map<std::string, std::string> variables = {{"ALL_PROXY", address}, {"https_proxy", "http://good:1"}};
    auto proxy = proxy_environment([&](const char* name) -> const char* {
      auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    });
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->https, "http://good:1");
    EXPECT_EQ(proxy->all.has_value(), valid);
    EXPECT_EQ(proxy->malformed, valid ? std::vector<std::string>{} : std::vector<std::string>{"ALL_PROXY"});
  }
  // Every variable malformed: still a proxy environment, with nothing to use.
  auto none = proxy_environment([](const char* name) -> const char* {
    return std::string_view(name) == "http_proxy" || std::string_view(name) == "all_proxy" ? "http://p:port" : nullptr;
  });
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->http || none->https || none->all);
  EXPECT_EQ(none->malformed, (std::vector<std::string>{"http_proxy", "all_proxy"}));
}

}  // namespace
}  // namespace quillo::platform
