#include "model/model_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace quillo::model {

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "ggml", stored little-endian
constexpr int kHyperParameters = 11;              // the last one is the weight type

std::int32_t little_endian(const unsigned char* bytes) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool has_model_header(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uint64_t>(info.st_size) < kMinModelBytes) return false;
  std::array<unsigned char, 4 * (1 + kHyperParameters)> head{};
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
  if (static_cast<std::uint32_t>(little_endian(head.data())) != kGgmlMagic) return false;
  // Sizes and counts (vocabulary, contexts, widths, heads, layers, mel bands) are positive.
  for (int i = 1; i < kHyperParameters; ++i) {
    if (little_endian(head.data() + 4 * i) <= 0) return false;
  }
  return little_endian(head.data() + 4 * kHyperParameters) >= 0;
}

}  // namespace quillo::model
