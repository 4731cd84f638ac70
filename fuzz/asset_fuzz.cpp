// Request paths come from the pages' URLs; the page server answers each from the
// embedded table. Raw inputs also go through the brotli decoder it uses.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/asset_table.h"

namespace qc = quillo::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  auto assets = qc::embedded_assets();
  if (const qc::EmbeddedAsset* found = qc::find_asset(assets, path); found && found->path != path) std::abort();
  // Every path is answered: the file or the one page.
  auto served = qc::serve_asset(assets, path);
  if (!served || served->mime_type.empty()) std::abort();
  auto decoded = qc::brotli_decode({data, size});
  if (!decoded && decoded.error().empty()) std::abort();
  return 0;
}
