#pragma once
// A speech model file that holds only what whisper-cli reads before the tensors: the ggml
// header, the eleven hyper-parameters, the mel filters and a vocabulary of the 256 single
// bytes (without them the prompt cannot be split into tokens). The real whisper-cli loads
// it as an empty model for testing and computes with zero tensors of the stated sizes; the
// application's model check accepts it.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillo::test {

struct ModelDims {
  std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
      n_text_head, n_text_layer, n_mels, ftype;
};

// Tiny layers, quick to run (a few tens of kilobytes); a multilingual vocabulary size, so
// that the language option applies, and 16-bit weights, which the convolution needs.
inline constexpr ModelDims kTinyModel{51865, 1500, 8, 1, 1, 448, 8, 1, 1, 80, 1};
// The application's model, large-v3-turbo with 5-bit weights (q5_0): the real compute.
inline constexpr ModelDims kLargeV3TurboQ5{51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128, 8};

std::string header_only_model(const ModelDims& dims = kTinyModel);

// Writes it to `path`, creating the missing parent directories.
void write_header_only_model(const std::filesystem::path& path, const ModelDims& dims = kTinyModel);

}  // namespace quillo::test
