#pragma once
// The web UI's files, brotli-compressed at build time (generated from ui/dist).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillo::config {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-xxxx.js", ...
  std::string_view mime_type;
  const unsigned char* data;
  std::size_t size;
};

std::span<const EmbeddedAsset> embedded_assets();

// The tray icon, a 512 x 512 RGBA PNG, stored as it is.
std::span<const unsigned char> tray_icon_png();

// The default window icon: icons/32x32.png decoded at build time, 32 x 32 RGBA pixels.
inline constexpr std::uint32_t kWindowIconSize = 32;
std::span<const unsigned char> window_icon_rgba();

}  // namespace quillo::config
