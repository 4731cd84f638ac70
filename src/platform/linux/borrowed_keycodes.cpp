// The owner of the borrowed keycodes: what is borrowed, who read which keys, and the thread
// that gives everything back once typing has rested long enough.
#include "platform/linux/borrowed_keycodes.h"

#include <X11/X.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quillo::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

BorrowedKeycodes::BorrowedKeycodes(TyperOptions options, fs::path record_folder)
    : options_(options),
      record_(record_folder.empty() ? fs::path() : keycode_record_path(record_folder)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  restorer_ = std::thread([this] { restore_when_due(); });
}

BorrowedKeycodes::~BorrowedKeycodes() {
  give_back();
  {
    ++wanting_;
    wake();
    std::lock_guard lock(mutex_);
    --wanting_;
    stopping_thread_ = true;
  }
  changed_.notify_all();
  restorer_.join();
  link_.reset();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void BorrowedKeycodes::wake() {
  std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
}

// The lock, taken from a restorer that may be waiting for a receiver while holding it.
void BorrowedKeycodes::take_turn(std::unique_lock<std::mutex>& lock) {
  ++wanting_;
  wake();
  lock.lock();
  --wanting_;
}

bool BorrowedKeycodes::give_back() {
  closing_ = true;  // a run sees it between keys and in its waits
  ++wanting_;       // and the restorer leaves the rest to us
  wake();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !leased_; });
  bool given = give_back_locked(Clock::now() + options_.answer_bound());
  --wanting_;
  closing_ = false;
  lock.unlock();
  changed_.notify_all();
  return given;
}

void BorrowedKeycodes::restore_when_due() {
  std::unique_lock lock(mutex_);
  while (!stopping_thread_) {
    if (leased_ || borrowed_.empty() || wanting_ > 0 || closing_) {
      changed_.wait(lock);
    } else if (Clock::now() < last_key_ + options_.restore_delay()) {
      changed_.wait_until(lock, last_key_ + options_.restore_delay());
    } else if (!give_back_locked(Time::max()) && wanting_ == 0 && !closing_) {
      last_key_ = Clock::now();  // the server did not answer: try again after another delay
    }
  }
}

bool BorrowedKeycodes::give_back_locked(Time deadline) {
  if (borrowed_.empty()) return true;
  if (!link_) return false;
  const bool at_exit = deadline != Time::max();
  std::vector<std::pair<int, int>> slots;
  for (const auto& [keycode, borrowed] : borrowed_) slots.insert(slots.end(), {{keycode, 0}, {keycode, 1}});
  // Clearing a keycode changes it: every receiver must have read its keys first.
  bool late = false;
  for (;;) {
    std::map<std::uint32_t, std::uint32_t> waiting;
    Time guard_until;
    if (settled(slots, waiting, guard_until)) break;
    if (!at_exit && (wanting_ > 0 || closing_ || stopping_thread_)) return false;  // a run or the exit goes first
    Time now = Clock::now();
    if (now >= deadline) {
      late = true;
      break;
    }
    for (const auto& [window, number] : waiting) {
      const Peer& peer = peers_[window];
      if (peer.outstanding.empty() || peer.outstanding.back().first < number) ping(window);
    }
    wait_for_news(waiting.empty() ? std::min(guard_until, deadline) : deadline);
  }
  KeyboardMap map;
  if (!read_map_locked(map)) return false;  // kept, and recorded, for a later try
  for (const auto& [keycode, borrowed] : borrowed_) {
    if (borrowed.now.held_by(map, keycode) || borrowed.before.held_by(map, keycode)) link_->put(keycode, NoSymbol, NoSymbol);
  }
  if (!link_->sync()) return false;
  borrowed_.clear();
  write_record();
  if (late) {
    std::fprintf(stderr, "borrowed keycodes given back without an answer from the focused application: "
                         "keys it has not read yet may arrive as other characters\n");
  }
  return true;
}

bool BorrowedKeycodes::read_map_locked(KeyboardMap& map) {
  if (!link_) return false;
  auto read = link_->keyboard_map();
  if (!read) return false;
  map = std::move(*read);
  return true;
}

// Keycodes that no longer hold what we put there (another layout was chosen) are not ours.
void BorrowedKeycodes::forget_foreign(const KeyboardMap& map) {
  std::size_t before = borrowed_.size();
  std::erase_if(borrowed_, [&](const auto& entry) { return !entry.second.now.held_by(map, entry.first); });
  if (borrowed_.size() != before) write_record();
}

void BorrowedKeycodes::write_record() {
  if (record_.empty()) return;
  KeycodeRecord record{display_name_, {}};
  for (const auto& [keycode, borrowed] : borrowed_) record.keycodes[keycode] = {borrowed.now, borrowed.before};
  if (auto written = write_keycode_record(record_, record); !written) {
    std::fprintf(stderr, "borrowed keycodes are not recorded: %s\n", written.error().c_str());
  }
}

bool BorrowedKeycodes::settled(const std::vector<std::pair<int, int>>& slots,
                               std::map<std::uint32_t, std::uint32_t>& waiting, Time& guard_until) const {
  guard_until = Time{};
  for (auto [keycode, level] : slots) {
    auto held = borrowed_.find(keycode);
    if (held == borrowed_.end()) continue;
    const Readers& readers = held->second.readers[level];
    for (const auto& [window, number] : readers.pinged) {
      auto peer = peers_.find(window);
      if (peer == peers_.end() || peer->second.gone || peer->second.answered >= number) continue;
      waiting[window] = std::max(waiting[window], number);
    }
    if (readers.unpinged != Time{}) guard_until = std::max(guard_until, readers.unpinged + options_.guard());
  }
  return waiting.empty() && Clock::now() >= guard_until;
}

std::uint32_t BorrowedKeycodes::ping(std::uint32_t window) {
  auto [entry, added] = peers_.try_emplace(window);
  Peer& peer = entry->second;
  if (added && !link_->watch(window)) {
    peers_.erase(entry);
    return 0;
  }
  if (peer.gone) return 0;
  std::uint32_t number = next_ping_++;
  link_->ping(window, number);
  if (peer.first == 0) peer.first = number;
  peer.outstanding.emplace_back(number, Clock::now());
  return number;
}

void BorrowedKeycodes::on_answer(std::uint32_t window, std::uint32_t number) {
  // Window managers ping their clients too, and the answers reach the root as ours do: an
  // answer for a window or with a number we never sent is theirs.
  auto entry = peers_.find(window);
  if (entry == peers_.end()) return;
  Peer& peer = entry->second;
  auto it = std::find_if(peer.outstanding.begin(), peer.outstanding.end(), [&](const auto& p) { return p.first == number; });
  if (it != peer.outstanding.end()) {
    // Answers come in order: the earlier pings are answered too.
    peer.answered = std::max(peer.answered, number);
    peer.outstanding.erase(peer.outstanding.begin(), std::next(it));
    return;
  }
  if (number >= peer.first && number <= peer.answered && !peer.said_odd) {
    peer.said_odd = true;
    std::fprintf(stderr, "typing: window 0x%x answered a ping that was answered already; ignored\n", window);
  }
}

void BorrowedKeycodes::wait_for_news(Time deadline) {
  if (!link_) return;
  ReceiverLink::Handlers handlers{[this](std::uint32_t window, std::uint32_t number) { on_answer(window, number); },
                                  // Its keys went with it; a later window may get the same id.
                                  [this](std::uint32_t window) { peers_.erase(window); }};
  if (!link_->wait(deadline, wake_fd_, handlers)) {
    // The server went away: nobody is left to read our keys.
    for (auto& [window, peer] : peers_) peer.gone = true;
  }
  std::uint64_t count;
  while (::read(wake_fd_, &count, sizeof count) > 0) {
  }
}

}  // namespace quillo::platform
