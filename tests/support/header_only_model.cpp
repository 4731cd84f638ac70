#include "support/header_only_model.h"

#include <fstream>
#include <initializer_list>
#include <stdexcept>

namespace quillo::test {

namespace {

void put_i32(std::string& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
}

}  // namespace

std::string header_only_model(const ModelDims& d) {
  std::string out;
  put_i32(out, 0x67676d6c);  // "ggml"
  for (std::int32_t v : {d.n_vocab, d.n_audio_ctx, d.n_audio_state, d.n_audio_head, d.n_audio_layer, d.n_text_ctx,
                         d.n_text_state, d.n_text_head, d.n_text_layer, d.n_mels, d.ftype}) {
    put_i32(out, v);
  }
  const std::int32_t n_fft = 201;
  put_i32(out, d.n_mels);
  put_i32(out, n_fft);
  out.append(static_cast<std::size_t>(d.n_mels * n_fft) * sizeof(float), '\0');
  put_i32(out, 256);
  for (int byte = 0; byte < 256; ++byte) {
    put_i32(out, 1);
    out += static_cast<char>(byte);
  }
  return out;
}

void write_header_only_model(const std::filesystem::path& path, const ModelDims& dims) {
  std::filesystem::create_directories(path.parent_path());
  std::string content = header_only_model(dims);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write the model file " + path.string());
}

}  // namespace quillo::test
