#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/glob.h"
#include "config/grant_table.h"

namespace quillo::config {
namespace {

TEST(GrantTable, Holds120KeysWithThePerPluginCounts) {
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grant] : grant_table()) {
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    per_plugin[key.substr(7, key.find('|') - 7)]++;
  }
  EXPECT_EQ(grant_table().size(), 120u);
  const std::map<std::string, int> expected = {
      {"app", 7},  {"event", 4},  {"image", 5},   {"menu", 22},          {"path", 8},   {"resources", 1},
      {"tray", 11}, {"webview", 4}, {"window", 26}, {"clipboard-manager", 1}, {"dialog", 5}, {"global-shortcut", 3},
      {"opener", 2}, {"process", 2}, {"shell", 1},  {"store", 14},         {"updater", 4}};
  EXPECT_EQ(per_plugin, expected);
}

struct PermissionCase {
  const char* key;
  const char* label;
  bool allowed;
};

TEST(GrantTable, ChecksKeyAndWindowLabel) {
  const PermissionCase cases[] = {
      {"plugin:dialog|ask", "main", true},
      {"plugin:dialog|ask", "recording-indicator", true},
      {"plugin:updater|check", "main", true},
      {"plugin:updater|download_and_install", "recording-indicator", true},
      {"plugin:process|exit", "main", true},
      {"plugin:app|version", "recording-indicator", true},
      {"plugin:event|listen", "main", true},
      {"plugin:clipboard-manager|write_text", "main", true},
      {"plugin:window|is_visible", "main", true},
      // Only queries of windows: no page may move, show, hide or close one.
      {"plugin:window|set_position", "main", false},
      {"plugin:window|show", "main", false},
      {"plugin:window|close", "recording-indicator", false},
      {"plugin:webview|set_webview_size", "main", false},
      {"plugin:dialog|ask", "other", false},
      {"plugin:dialog|ask", "Main", false},
      {"plugin:dialog|ask", "", false},
      {"plugin:Dialog|ask", "main", false},
      {"plugin:dialog|", "main", false},
      {"plugin:deep-link|get_current", "main", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_permission(c.key, c.label).allowed, c.allowed) << c.key << " on " << c.label;
  }
}

TEST(GrantTable, OpenerUrlScope) {
  auto answer = check_permission("plugin:opener|open_url", "main");
  ASSERT_TRUE(answer.allowed);
  const std::pair<const char*, bool> urls[] = {
      {"https://example.org/datenschutz", true}, {"http://localhost:8080", true}, {"mailto:hallo@example.org", true},
      {"tel:+49301234", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"HTTPS://example.org", false}, {"https:/example.org", false}, {"", false}, {"-https://x", false},
  };
  for (const auto& [url, in_scope] : urls) EXPECT_EQ(url_in_scope(answer.url_scope, url), in_scope) << url;
  EXPECT_TRUE(check_permission("plugin:opener|reveal_item_in_dir", "main").url_scope.empty());
}

}  // namespace
}  // namespace quillo::config
