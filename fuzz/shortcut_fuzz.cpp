// The stored shortcut texts come from settings.json, which anything may have written.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/shortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool dictation = data[0] & 1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto shortcut = quillo::app::parse_shortcut(text, dictation);
  // Whatever the text, the result is a registrable combination.
  if (shortcut.code.empty() || shortcut.modifiers > 0xF) std::abort();
  if (quillo::shell::describe(shortcut).empty()) std::abort();
  return 0;
}
