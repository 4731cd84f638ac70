#pragma once
// Spare keycodes of the X server that carry characters the layout lacks. They belong to the
// process, not to one typing run: a receiver translates a key event with the map it holds
// when it reads the event, so a keycode takes a new character (or is given back) only once
// every client that got keys on it has read them, and a changed keycode is used only once
// the receiver has taken the new map. Clients that answer pings say when; for the others a
// guard is counted from the last key.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/linux/borrowed_keycodes_record.h"
#include "platform/linux/keyboard_map.h"
#include "platform/linux/receiver_link.h"
#include "platform/typer.h"

struct _XDisplay;

namespace quillo::platform {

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

  // For the exit of the application: ends a typing run in progress, waits at most the
  // answer bound for the receivers to read their keys, and gives every keycode back.
  // False when they could not be given back (the record stays for the next start).
  // Typing after it still works.
  bool give_back();

  // One typing run's hold on the borrowed keycodes; `display` is the run's own connection,
  // which sends the key events. Runs take turns.
  class Lease {
   public:
    Lease(BorrowedKeycodes& owner, _XDisplay* display);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Why the run cannot type, if it cannot.
    const Result<void>& usable() const { return usable_; }
    // The map when the lease began or when another client last changed it.
    const KeyboardMap& map() const { return map_; }
    bool is_borrowed(int keycode) const;
    // How many characters the layout lacks one stretch of text may hold.
    std::size_t slots() const;
    // The application is closing: the run must end.
    bool stopping() const { return owner_.closing_; }
    // Looks at the map after the server said it changed; true when another client changed
    // it (another layout was chosen).
    bool foreign_map_change();

    // Puts every character of `chars` (at most `slots()`, all absent from the layout) on a
    // borrowed keycode, changing the ones whose characters `next_use` puts furthest ahead
    // (SIZE_MAX for none), once their receivers have read them; then waits until the
    // receiver has taken the changed map.
    Result<void> prepare(const std::set<Keysym>& chars, const std::function<std::size_t(Keysym)>& next_use);
    // The key of a character `prepare` made ready.
    Key key_of(Keysym sym) const;
    // A key event on a borrowed `key` has been sent.
    void used(Key key) { unsynced_.push_back(key); }
    // After a stretch of keys: pings the receiver, and holds back while it has not read the
    // stretch some stretches before.
    Result<void> end_stretch();

   private:
    Result<void> settle(const std::vector<std::pair<int, int>>& slots);
    // Records who got the keys sent since the last call and pings them; the ping's number
    // for the focused receiver (0 when it answers none).
    std::uint32_t end_stretch_keys();
    Result<void> wait_for_answer(std::uint32_t window, std::uint32_t number);

    BorrowedKeycodes& owner_;
    std::unique_lock<std::mutex> lock_;
    _XDisplay* display_;
    Result<void> usable_;
    KeyboardMap map_;
    bool shift_available_ = false;
    ReceiverLink::Receiver receiver_;
    bool said_no_pings_ = false;
    // The stretches' pings not yet waited for: window and number.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> stretch_pings_;
    std::vector<Key> unsynced_;
  };

 private:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;

  // What the receivers have read of one level of a keycode: for each window that answers
  // pings, the ping that covers its last key there; for the others, the last key's time.
  struct Readers {
    std::map<std::uint32_t, std::uint32_t> pinged;
    Time unpinged{};
  };
  struct Borrowed {
    KeycodeLevels now, before;  // before: what it held until the last change, also ours
    Readers readers[2];
  };
  struct Peer {
    std::deque<std::pair<std::uint32_t, Time>> outstanding;  // pings sent, not yet answered
    std::uint32_t first = 0;  // the first ping sent to it: earlier numbers are not ours
    std::uint32_t answered = 0;
    bool gone = false;
    bool said_odd = false;
  };

  // False when the server could not be reached.
  bool give_back_locked(Time deadline);
  bool read_map_locked(KeyboardMap& map);
  void forget_foreign(const KeyboardMap& map);
  void write_record();
  void restore_when_due();
  // The windows whose clients have not read every key on these levels, with the ping that
  // covers their last key there; and until when a guard runs.
  bool settled(const std::vector<std::pair<int, int>>& slots, std::map<std::uint32_t, std::uint32_t>& waiting,
               Time& guard_until) const;
  // Sends a ping to `window`; its number, 0 when the window is gone.
  std::uint32_t ping(std::uint32_t window);
  // Waits for news from the receivers until `deadline`, a wake-up or a wanted lock.
  void wait_for_news(Time deadline);
  void on_answer(std::uint32_t window, std::uint32_t number);
  void wake();
  void take_turn(std::unique_lock<std::mutex>& lock);

  const TyperOptions options_;
  const std::filesystem::path record_;
  // Guards every member below but the atomics. A Lease holds it for its whole run, waits for
  // answers included; give_back() while it gives back; the restorer thread whenever it is not
  // waiting on `changed_`, also while it waits for receivers, which it cuts short once
  // `wanting_` says that a run or the exit wants the lock (take_turn). Every private method
  // but wake() and take_turn() is called with it held.
  std::mutex mutex_;
  std::condition_variable changed_;
  int wake_fd_ = -1;
  std::atomic<int> wanting_{0};
  bool leased_ = false;
  std::atomic<bool> closing_{false};
  bool stopping_thread_ = false;
  std::string display_name_;
  std::unique_ptr<ReceiverLink> link_;
  std::map<int, Borrowed> borrowed_;
  std::map<std::uint32_t, Peer> peers_;
  std::array<std::uint32_t, 256> changed_at_{};  // the ping after each keycode's last change
  std::uint32_t next_ping_ = 1;
  Time last_key_{};
  std::thread restorer_;
};

}  // namespace quillo::platform
