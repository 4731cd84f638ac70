// The release manifest arrives from the network before any signature is checked.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = quillo::platform::parse_release_manifest(text, quillo::platform::kUpdatePlatform);
  if (!manifest && manifest.error().empty()) std::abort();
  if (manifest) {
    // The version text that was accepted parses to the same version again.
    auto version = quillo::platform::parse_semver(manifest->version_text);
    if (!version || quillo::platform::compare_precedence(*version, manifest->version) != 0) std::abort();
  }
  return 0;
}
