#include "platform/opener.h"

#include <string>
#include <vector>

#include "config/grant_table.h"

namespace quillo::platform {

Result<void> check_openable(std::string_view url) {
  static const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  if (!config::url_in_scope(scope, url)) {
    return make_error("refused to open \"" + std::string(url) + "\": only http, https, mailto and tel addresses are opened");
  }
  return ok();
}

}  // namespace quillo::platform
