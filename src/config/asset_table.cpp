#include "config/asset_table.h"

#include <brotli/decode.h>

namespace quillo::config {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  for (const auto& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string> brotli_decode(std::span<const unsigned char> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return make_error("brotli: out of memory");
  std::string out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[65536];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return make_error("brotli: the stored asset is damaged");
  return out;
}

std::optional<shell::ServedAsset> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  const EmbeddedAsset* asset = find_asset(assets, path);
  if (!asset) asset = find_asset(assets, "/index.html");
  if (!asset) return std::nullopt;
  auto body = brotli_decode({asset->data, asset->size});
  if (!body) return std::nullopt;
  return shell::ServedAsset{std::string(asset->mime_type), std::move(*body)};
}

}  // namespace quillo::config
