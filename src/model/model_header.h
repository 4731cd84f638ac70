#pragma once
// What tells a speech model file from anything else a server or a disk may hold (an error
// page, a captive portal's sign-in form, an empty or cut-off body): the ggml magic, the
// eleven hyper-parameters that follow it, and a size no real model falls below.
#include <cstdint>

namespace quillo::model {

// The magic and the hyper-parameters take 48 bytes; the mel filters and the vocabulary
// that every model carries after them take far more than this.
inline constexpr std::uint64_t kMinModelBytes = 512;

// Reads the start of the open file `fd` without moving its position.
bool has_model_header(int fd);

}  // namespace quillo::model
