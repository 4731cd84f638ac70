// history.json is read back at every start: a damaged or hand-edited file must decode or
// fail cleanly, and what decodes must survive the stored form unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "history/history_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  quillo::history::count_words(text);
  auto value = quillo::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  auto items = quillo::history::decode_history_list(value);
  if (!items) {
    if (items.error().empty()) std::abort();
    return 0;
  }
  auto again = quillo::history::decode_history_list(quillo::history::encode_history_list(*items));
  if (!again || *again != *items) std::abort();
  quillo::history::history_list_to_ipc(*items).dump();
  return 0;
}
