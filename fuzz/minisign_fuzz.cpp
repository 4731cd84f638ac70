// Keys come from the updater settings and signatures from the release manifest: both are
// Base64 texts of minisign files. The input holds a key, a newline, then a signature.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/minisign.h"

namespace mp = quillo::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view key_text = input.substr(0, newline);
  std::string_view signature_text = newline == std::string_view::npos ? input : input.substr(newline + 1);
  auto key = mp::parse_minisign_public_key(key_text);
  auto signature = mp::parse_minisign_signature(signature_text);
  if ((!key && key.error().empty()) || (!signature && signature.error().empty())) std::abort();
  if (key && signature) {
    mp::MinisignHasher hasher;
    hasher.update(input);
    // Fuzzed bytes cannot forge a signature over the input itself.
    if (mp::verify_minisign(*key, *signature, hasher.finish())) std::abort();
  }
  return 0;
}
