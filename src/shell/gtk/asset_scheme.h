#pragma once
// Our pages live under quillo://localhost/, served from the embedded assets.
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace quillo::shell {

inline constexpr char kPageScheme[] = "quillo";
inline constexpr char kPageOrigin[] = "quillo://localhost";

using AssetLoader = std::function<std::optional<ServedAsset>(std::string_view path)>;

// True for a URI of one of our own pages; null is not.
bool is_our_page(const char* uri);

// The address of a window's page path: "index.html" and "/x" both resolve from the root.
std::string page_uri(std::string_view page_path);

// Registers the scheme on `context` as secure and CORS-enabled; every response carries
// `content_security_policy`.
void register_asset_scheme(WebKitWebContext* context, AssetLoader loader, std::string content_security_policy);

}  // namespace quillo::shell
