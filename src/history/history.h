#pragma once
// The transcript history in "history.json" under the key "history": newest first, at most
// 50 items after an add, each text at most kMaxStoredTextBytes as stored, so that the file
// stays readable. Adds and edits take one lock over their whole read, change and save, so
// that neither overwrites the other. Texts stored longer by an earlier version are read
// whole and cut to the limit when the list is next written, after the file as it was has
// been kept beside it ("history.json.uncut-<ms>").
#include <cstdint>
#include <string>

#include "history/history_item.h"
#include "shell/app.h"

namespace quillo::history {

inline constexpr char kHistoryFile[] = "history.json";
inline constexpr char kHistoryKey[] = "history";
inline constexpr std::size_t kMaxItems = 50;

// Fails when the text is over the limit, the store cannot be opened, no random id can be
// made, or a stored value that cannot be decoded or texts that must be cut cannot be kept
// aside first (then nothing is added or written). A failed save fails with the store's
// error, but the new list stays in memory for this run. An undecodable value is replaced
// by a list of the new item, after the file has been kept aside.
Result<void> add_history_item(const shell::App& app, std::string text, std::uint64_t duration_ms);

// The stored list (no "history" key: empty), the store's error, or the decode message.
Result<HistoryList> load_history(const shell::App& app);

// Replaces the text of the first item with this id (its word count stays) and saves; a
// failed save is an error and undoes the edit in memory too, so that no later save writes
// it. false when no item has the id; an undecodable list has none. A text over the limit is
// refused.
Result<bool> edit_history_item(const shell::App& app, const std::string& id, std::string text);

// A random version-4 UUID, lower case and hyphenated, from the system's random source.
Result<std::string> make_uuid_v4();

}  // namespace quillo::history
