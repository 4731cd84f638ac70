#pragma once
// The proxy of the pages' own requests.
#include <webkit2/webkit2.h>

namespace quillo::shell {

// The user's proxy variables, as the native calls follow them, with the loopback hosts
// always exempt: the local backend's sign-in (password, tokens) would cross the proxy in
// plain http. A malformed variable is left out with one line on stderr; when none is left
// the pages go direct. Without proxy variables the desktop's own settings stand.
void use_environment_proxy(WebKitWebsiteDataManager* data);

}  // namespace quillo::shell
