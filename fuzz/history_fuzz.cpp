// history.json is read back at every start: a damaged or hand-edited file must decode or
// fail cleanly, and what decodes must survive the stored form unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json_reader.h"
#include "history/history_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  quillo::history::count_words(text);
  // As the store reads it: nesting past the bound is refused before a value is built.
  auto value = quillo::parse_json(text);
  if (!value) return 0;
  auto items = quillo::history::decode_history_list(*value);
  if (!items) {
    if (items.error().empty()) std::abort();
    return 0;
  }
  auto again = quillo::history::decode_history_list(quillo::history::encode_history_list(*items));
  if (!again || *again != *items) std::abort();
  quillo::history::history_list_to_ipc(*items).dump();
  return 0;
}
