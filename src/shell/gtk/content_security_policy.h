#pragma once
#include <string>
#include <string_view>

namespace quillo::shell {

// The policy every served page carries: scripts, styles and images from our own scheme
// (plus inline styles, which the ready-made sign-in form injects; images also from data:
// and https), connections only to the backend: over https and wss, or over http and ws
// when the backend is on a loopback host.
std::string content_security_policy(std::string_view backend_url);

}  // namespace quillo::shell
