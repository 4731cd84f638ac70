#include "support/header_only_model.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>

namespace quillo::test {

namespace {

void put_i32(std::string& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

}  // namespace

std::string header_only_model() {
  std::string out;
  put_i32(out, 0x67676d6c);  // "ggml"
  // A multilingual vocabulary size, so that the language option applies; tiny layers.
  const std::int32_t n_vocab = 51865, n_audio_ctx = 1500, n_audio_state = 8, n_audio_head = 1, n_audio_layer = 1,
                     n_text_ctx = 448, n_text_state = 8, n_text_head = 1, n_text_layer = 1, n_mels = 80,
                     ftype = 1;  // 16-bit weights: the convolution needs them
  for (std::int32_t v : {n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
                         n_text_head, n_text_layer, n_mels, ftype}) {
    put_i32(out, v);
  }
  const std::int32_t n_fft = 201;
  put_i32(out, n_mels);
  put_i32(out, n_fft);
  out.append(static_cast<std::size_t>(n_mels * n_fft) * sizeof(float), '\0');
  // The single bytes first, or the prompt cannot be split into tokens.
  put_i32(out, 256);
  for (int byte = 0; byte < 256; ++byte) {
    put_i32(out, 1);
    out += static_cast<char>(byte);
  }
  return out;
}

void write_header_only_model(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::string content = header_only_model();
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace quillo::test
