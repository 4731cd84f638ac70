#pragma once
// Which plug-in commands the pages may call, by key "plugin:<plug-in>|<command>" and the
// calling window's label.
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace quillo::config {

struct Grant {
  std::vector<std::string> windows;    // label patterns
  std::vector<std::string> url_scope;  // empty: no scope
};

// Every granted key (120) with its grant.
const std::vector<std::pair<std::string, Grant>>& grant_table();

shell::PermissionAnswer check_permission(std::string_view key, std::string_view window_label);

}  // namespace quillo::config
