#pragma once
// The record of what this process borrowed, kept so that a later start can give back what a
// killed process left mapped.
#include <filesystem>
#include <map>
#include <string>

#include "base/result.h"
#include "platform/linux/keyboard_map.h"

namespace quillo::platform {

// The record: "display NAME", then one line "KEYCODE NOW1 NOW2 BEFORE1 BEFORE2" (hexadecimal
// keysyms) per borrowed keycode: what we put there last and what it held before, since a
// process killed between writing the record and the change reaching the server leaves the
// keycode holding the earlier one. Records of three fields per line have no earlier one.
struct RecordedKeycode {
  KeycodeLevels now, before;
};
struct KeycodeRecord {
  std::string display;
  std::map<int, RecordedKeycode> keycodes;
};

// Where the record lies in `folder`.
std::filesystem::path keycode_record_path(const std::filesystem::path& folder);
// Writes the record at once in full; an empty one removes the file.
Result<void> write_keycode_record(const std::filesystem::path& path, const KeycodeRecord& record);

// Gives back what a record in `folder` lists: each keycode only if it still holds what was
// put there or what it held before; then deletes the record. An error, and the record
// kept, when that could not be done (the server is there but does not let us in, or did
// not confirm the change).
Result<void> restore_recorded_keycodes(const std::filesystem::path& folder);

}  // namespace quillo::platform
