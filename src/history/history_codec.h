#pragma once
// The JSON forms of the history list: the stored value (object keys in byte order, as the
// JSON map keeps them) and the IPC reply form (keys in field order).
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "history/history_item.h"

namespace quillo::history {

// Each element an object or a positional array of 3 to 5 fields; the first bad element
// fails the whole list with a message saying what was found and what was expected.
Result<HistoryList> decode_history_list(const Json& value);

Json encode_history_list(const HistoryList& items);

OrderedJson history_list_to_ipc(const HistoryList& items);

// Runs of characters outside the Unicode White_Space set.
std::uint64_t count_words(const std::string& text);

}  // namespace quillo::history
