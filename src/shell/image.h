#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace quillo::shell {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, row-major RGBA
};

Result<RgbaImage> decode_png(std::span<const unsigned char> png);

}  // namespace quillo::shell
