#include "history/history.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/stored_text.h"
#include "history/history_codec.h"
#include "platform/atomic_file.h"
#include "shell/store.h"

namespace quillo::history {

namespace {

std::mutex& history_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::uint64_t now_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Texts that an earlier version stored over the limit are cut here, so that what is written
// can always be read back. The file as it was is kept whole first, once per run: without that
// copy nothing is cut and nothing saved.
Result<void> cut_long_texts(const std::filesystem::path& file, HistoryList& items) {
  std::size_t cut = 0;
  for (const auto& item : items) cut += fits_stored_limit(item.text) ? 0 : 1;
  if (cut == 0) return ok();
  static std::map<std::filesystem::path, std::filesystem::path> kept;  // under history_mutex()
  auto& copy = kept[file];
  if (copy.empty()) {
    auto made = platform::keep_copy(file, "uncut");
    if (!made) {
      kept.erase(file);
      return make_error(std::string(kHistoryFile) + " was not saved: its texts " + longer_than_stored_limit() +
                        " could not be kept whole before they are cut: " + made.error());
    }
    copy = *made;
  }
  for (auto& item : items) {
    if (!fits_stored_limit(item.text)) item.text = cut_to_stored_limit(item.text);
  }
  std::fprintf(stderr, "%s: %zu stored text(s) %s were cut to that length; the file as it was is kept as %s\n",
               kHistoryFile, cut, longer_than_stored_limit().c_str(), copy.c_str());
  std::fflush(stderr);
  return ok();
}

// A failed save is the caller's error; the list stays in memory and the next save writes it.
Result<void> save_list(shell::Store& store, HistoryList& items) {
  if (auto cut = cut_long_texts(store.path(), items); !cut) return cut;
  store.set(kHistoryKey, encode_history_list(items));
  return store.save();
}

Error too_long_text() { return make_error("the text is " + longer_than_stored_limit()); }

}  // namespace

Result<std::string> make_uuid_v4() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("cannot read the system's random source: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0f];
  }
  return id;
}

Result<void> add_history_item(const shell::App& app, std::string text, std::uint64_t duration_ms) {
  if (!fits_stored_limit(text)) return too_long_text();
  auto store = shell::store_open(app, kHistoryFile);
  if (!store) return Error{store.error()};
  auto id = make_uuid_v4();
  if (!id) return Error{id.error()};

  std::lock_guard lock(history_mutex());
  HistoryList items;
  if (auto stored = (*store)->get(kHistoryKey)) {
    auto decoded = decode_history_list(*stored);
    if (decoded) {
      items = std::move(*decoded);
    } else {
      // The new list replaces a value we cannot read: keep the old file first, or add
      // nothing at all rather than let the next save destroy it.
      std::error_code ec;
      if (std::filesystem::symlink_status((*store)->path(), ec).type() != std::filesystem::file_type::not_found) {
        auto aside = platform::keep_aside((*store)->path(), "history: " + decoded.error());
        if (!aside) return make_error(std::string(kHistoryFile) + " could not be kept aside: " + aside.error());
      }
    }
  }
  HistoryItem item;
  item.id = std::move(*id);
  item.word_count = count_words(text);
  item.text = std::move(text);
  item.timestamp = now_ms();
  item.duration_ms = duration_ms;
  items.insert(items.begin(), std::move(item));
  if (items.size() > kMaxItems) items.resize(kMaxItems);
  return save_list(**store, items);
}

Result<HistoryList> load_history(const shell::App& app) {
  auto store = shell::store_open(app, kHistoryFile);
  if (!store) return Error{store.error()};
  auto stored = (*store)->get(kHistoryKey);
  if (!stored) return HistoryList{};
  return decode_history_list(*stored);
}

Result<bool> edit_history_item(const shell::App& app, const std::string& id, std::string text) {
  if (!fits_stored_limit(text)) return too_long_text();
  auto store = shell::store_open(app, kHistoryFile);
  if (!store) return Error{store.error()};

  std::lock_guard lock(history_mutex());
  auto stored = (*store)->get(kHistoryKey);
  if (!stored) return false;
  auto items = decode_history_list(*stored);
  if (!items) return false;
  for (auto& item : *items) {
    if (item.id == id) {
      item.text = std::move(text);
      if (auto saved = save_list(**store, *items); !saved) {
        // Refused as a whole: no later save may write the edit.
        (*store)->set(kHistoryKey, std::move(*stored));
        return Error{saved.error()};
      }
      return true;
    }
  }
  return false;
}

}  // namespace quillo::history
