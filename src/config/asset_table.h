#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/embedded_assets.h"
#include "shell/context.h"

namespace quillo::config {

// The stored (compressed) entry for an exact path, or nullptr.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

Result<std::string> brotli_decode(std::span<const unsigned char> compressed);

// What the page server answers for a request path: the file when there is one, else
// "/index.html", so that every page path loads the one page. The query and fragment
// are not part of the path.
std::optional<shell::ServedAsset> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

}  // namespace quillo::config
