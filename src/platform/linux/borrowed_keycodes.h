#pragma once
// Spare keycodes of the X server that carry characters the layout lacks. They belong to the
// process, not to one typing run: a receiver translates a key event with the map it holds
// when it reads the event, so a keycode keeps its character for as long as events on it
// may be unread, across runs, and is given back well after the last key.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/typer.h"

struct _XDisplay;

namespace quillo::platform {

using Keysym = unsigned long;
using Keycode = unsigned char;

// A key that types one character: its keycode, and whether Shift selects the character.
struct Key {
  Keycode keycode;
  bool shift;
};

// The core keyboard map as the server holds it.
struct KeyboardMap {
  int min = 0, max = 0, per = 0;
  std::vector<Keysym> syms;
  Keysym at(int keycode, int column) const;
  bool empty(int keycode) const;
};
Result<KeyboardMap> read_keyboard_map(_XDisplay* display);

// What we put on a borrowed keycode: the first level's character, and the second level's
// (0 while free, when the keycode carries the first level's character on both levels).
struct BorrowedKeycode {
  Keysym level[2] = {0, 0};
  bool holds(const KeyboardMap& map, int keycode) const;
  void put(_XDisplay* display, int keycode) const;
};

inline constexpr const char* kTypingStopped = "typing was stopped: the application is closing";

class BorrowedKeycodes {
 public:
  // Keeps the record of what is borrowed in `record_folder` (none when empty), so that a
  // later start can give back what a killed process left mapped.
  BorrowedKeycodes(TyperOptions options, std::filesystem::path record_folder);
  ~BorrowedKeycodes();  // gives everything back
  BorrowedKeycodes(const BorrowedKeycodes&) = delete;
  BorrowedKeycodes& operator=(const BorrowedKeycodes&) = delete;

  const TyperOptions& options() const { return options_; }

  // Ends a typing run in progress, waits out the guard since the last key and gives every
  // keycode back. For the exit of the application; typing after it still works.
  void give_back();

  // One typing run's hold on the borrowed keycodes, on the run's own connection. Runs take
  // turns. When it ends, the keycodes stay mapped until the restore delay has passed.
  class Lease {
   public:
    Lease(BorrowedKeycodes& owner, _XDisplay* display);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // The map when the lease began or when another client last changed it.
    const KeyboardMap& map() const { return map_; }
    bool is_borrowed(int keycode) const;
    // The application is closing: the run must end.
    bool stopping() const { return owner_.closing_; }
    // True once after another client changed the map (another layout was chosen).
    bool take_map_change();

    // The key for a character the layout lacks. A keycode already holding it is used as it
    // is; otherwise a free level, or the level whose character `next_use` puts furthest
    // ahead, once its guard has passed (waiting for it). `next_use` gives the position of a
    // character's next use in the run, SIZE_MAX for none.
    Result<Key> key_for(Keysym sym, const std::function<std::size_t(Keysym)>& next_use);
    // Maps `sym` ahead of its keys if a level is free now (or holds a character the run
    // no longer needs): receivers then take one changed map instead of one per character.
    // False when there is no such level.
    bool prepare(Keysym sym, const std::function<std::size_t(Keysym)>& next_use);
    // A key event on `key` has been sent.
    void used(Key key);

   private:
    enum class Wait { kForTheGuard, kNo };
    // The key for `sym`; nullopt when `wait` is kNo and no level is free now.
    Result<std::optional<Key>> find(Keysym sym, const std::function<std::size_t(Keysym)>& next_use, Wait wait);
    void sync();
    Result<void> reread_map();

    BorrowedKeycodes& owner_;
    std::unique_lock<std::mutex> lock_;
    _XDisplay* display_;
    KeyboardMap map_;
    bool map_changed_ = false;
    bool shift_available_ = false;
    std::vector<Key> unsynced_;
  };

 private:
  using Time = std::chrono::steady_clock::time_point;

  bool forget_foreign(const KeyboardMap& map);
  // False when the server could not be reached.
  bool give_back_locked();
  void write_record();
  void restore_when_due();

  const TyperOptions options_;
  const std::filesystem::path record_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool leased_ = false;
  std::atomic<bool> closing_{false};
  bool stopping_thread_ = false;
  std::string display_name_;
  std::map<int, BorrowedKeycode> borrowed_;
  std::array<std::array<Time, 2>, 256> last_used_{};
  Time last_key_{};
  std::thread restorer_;
};

// Gives back what a record in `folder` lists: each keycode only if it still holds what was
// put there; then deletes the record. For the records of processes that ended without
// giving back their keycodes.
Result<void> restore_recorded_keycodes(const std::filesystem::path& folder);

}  // namespace quillo::platform
