// The lease: one typing run's plan of which borrowed keycode carries which character, and its
// waits for the receivers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <tuple>
#include <utility>

#include "platform/linux/borrowed_keycodes.h"

namespace quillo::platform {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
// How many stretches a run may be ahead of a receiver that answers pings: enough that one
// that keeps up is not waited for, few enough (256 characters) that a slow one catches up
// well within the answer bound, which thus measures a hung client, not a slow one.
constexpr std::size_t kStretchesAhead = 4;

void put_levels(ReceiverLink& link, int keycode, const KeycodeLevels& levels) {
  // Both levels set: a lone lower-case letter would get its capital on the second level.
  link.put(keycode, levels.level[0], levels.level[1] ? levels.level[1] : levels.level[0]);
}

}  // namespace

BorrowedKeycodes::Lease::Lease(BorrowedKeycodes& owner, Display* display)
    : owner_(owner), lock_(owner.mutex_, std::defer_lock), display_(display) {
  owner_.take_turn(lock_);
  owner_.changed_.wait(lock_, [&] { return !owner_.leased_ && !owner_.closing_; });
  owner_.leased_ = true;
  std::string name = DisplayString(display);
  if (name != owner_.display_name_ || !owner_.link_) {
    // What the other server does not take back now went away with it, most likely.
    if (owner_.link_) (void)owner_.give_back_locked(Clock::now() + owner_.options_.answer_bound());
    owner_.borrowed_.clear();
    owner_.peers_.clear();
    owner_.changed_at_ = {};
    owner_.display_name_ = name;
    owner_.link_ = ReceiverLink::open(name);
    if (!owner_.link_) {
      usable_ = make_error("cannot open the X display " + name);
      return;
    }
  }
  shift_available_ = XKeysymToKeycode(display, XK_Shift_L) != 0 || XKeysymToKeycode(display, XK_Shift_R) != 0;
  // A map that cannot be read says nothing about what is ours: nothing is forgotten.
  if (!owner_.read_map_locked(map_)) {
    usable_ = make_error("cannot read the keyboard map");
    return;
  }
  owner_.forget_foreign(map_);
  // What the link was told of windows gone since the last run: a new window may have
  // taken the id of one that went.
  if (owner_.link_->sync()) owner_.wait_for_news(Time{});
  receiver_ = owner_.link_->focused();
}

BorrowedKeycodes::Lease::~Lease() {
  if (usable_ && !unsynced_.empty()) (void)end_stretch_keys();
  owner_.leased_ = false;
  lock_.unlock();
  owner_.changed_.notify_all();
}

bool BorrowedKeycodes::Lease::is_borrowed(int keycode) const { return owner_.borrowed_.count(keycode) != 0; }

std::size_t BorrowedKeycodes::Lease::slots() const {
  std::size_t keycodes = 0;
  for (int keycode = map_.min; keycode <= map_.max; ++keycode) keycodes += map_.empty(keycode) || is_borrowed(keycode);
  return keycodes * (shift_available_ ? 2 : 1);
}

bool BorrowedKeycodes::Lease::foreign_map_change() {
  KeyboardMap map;
  if (!owner_.read_map_locked(map) || (map.syms == map_.syms && map.per == map_.per)) return false;
  map_ = std::move(map);
  owner_.forget_foreign(map_);
  return true;
}

Key BorrowedKeycodes::Lease::key_of(Keysym sym) const {
  for (const auto& [keycode, borrowed] : owner_.borrowed_) {
    if (borrowed.now.level[0] == sym) return {static_cast<Keycode>(keycode), false};
    if (borrowed.now.level[1] == sym) return {static_cast<Keycode>(keycode), true};
  }
  return {0, false};
}

Result<void> BorrowedKeycodes::Lease::prepare(const std::set<Keysym>& chars,
                                              const std::function<std::size_t(Keysym)>& next_use) {
  auto& borrowed = owner_.borrowed_;
  std::vector<Keysym> needed;
  for (Keysym sym : chars) {
    if (key_of(sym).keycode == 0) needed.push_back(sym);
  }
  if (!needed.empty()) {
    struct Candidate {
      int keycode, level;
      bool settled, free;
      std::size_t next;  // when its character is needed again
    };
    std::vector<Candidate> candidates;
    auto add = [&](int keycode, int level, Keysym held) {
      if (held != 0 && chars.count(held)) return;  // the stretch needs it
      std::map<std::uint32_t, std::uint32_t> waiting;
      Time guard_until;
      bool settled = owner_.settled({{keycode, level}}, waiting, guard_until);
      candidates.push_back({keycode, level, settled, held == 0, held == 0 ? kNever : next_use(held)});
    };
    for (int keycode = map_.min; keycode <= map_.max; ++keycode) {
      auto held = borrowed.find(keycode);
      if (held != borrowed.end()) {
        add(keycode, 0, held->second.now.level[0]);
        if (shift_available_) add(keycode, 1, held->second.now.level[1]);
      } else if (map_.empty(keycode)) {
        add(keycode, 0, 0);
        if (shift_available_) add(keycode, 1, 0);
      }
    }
    if (candidates.size() < needed.size()) {
      return make_error("the keyboard map has no free keycode for characters it lacks");
    }
    // Ready ones first, then those needed again latest; a keycode's first level before its second.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return std::tuple(!a.settled, a.next == kNever ? 0 : 1, kNever - a.next, !a.free, a.level, a.keycode) <
             std::tuple(!b.settled, b.next == kNever ? 0 : 1, kNever - b.next, !b.free, b.level, b.keycode);
    });
    candidates.resize(needed.size());
    std::vector<std::pair<int, int>> chosen;
    for (const auto& c : candidates) chosen.emplace_back(c.keycode, c.level);
    if (auto ready = settle(chosen); !ready) return ready;

    std::set<int> changed;
    for (std::size_t i = 0; i < needed.size(); ++i) {
      auto [keycode, level] = chosen[i];
      Borrowed& target = borrowed[keycode];
      if (changed.insert(keycode).second) target.before = target.now;
      target.now.level[level] = needed[i];
      target.readers[level] = {};
    }
    // Recorded first, so that a process killed right after the change leaves a record of it.
    owner_.write_record();
    for (int keycode : changed) put_levels(*owner_.link_, keycode, borrowed[keycode].now);
    owner_.link_->sync();
    for (int keycode : changed) owner_.changed_at_[keycode] = owner_.next_ping_;
    if (!owner_.read_map_locked(map_)) return make_error("cannot read the keyboard map");
  }
  // The receiver takes the changed map before the first key on a changed keycode.
  std::uint32_t required = 0;
  for (Keysym sym : chars) required = std::max(required, owner_.changed_at_[key_of(sym).keycode]);
  if (required == 0) return ok();
  receiver_ = owner_.link_->focused();
  if (!receiver_.answers_pings) return ok();
  return wait_for_answer(receiver_.window, required);
}

// Waits until the client of `window` has answered a ping numbered `number` or later.
Result<void> BorrowedKeycodes::Lease::wait_for_answer(std::uint32_t window, std::uint32_t number) {
  for (;;) {
    auto& peers = owner_.peers_;
    auto entry = peers.find(window);
    if (entry != peers.end() && (entry->second.gone || entry->second.answered >= number)) return ok();
    if (owner_.closing_) return make_error(kTypingStopped);
    if (entry == peers.end() || entry->second.outstanding.empty() || entry->second.outstanding.back().first < number) {
      XSync(display_, False);  // what this run sent comes before the ping
      if (owner_.ping(window) == 0) return ok();  // the window is gone
      entry = peers.find(window);
    }
    auto covering = std::find_if(entry->second.outstanding.begin(), entry->second.outstanding.end(),
                                 [&](const auto& p) { return p.first >= number; });
    Time deadline = covering->second + owner_.options_.answer_bound();
    if (Clock::now() >= deadline) return make_error(kNotResponding);
    owner_.wait_for_news(deadline);
  }
}

// Waits until every receiver has read its keys on `slots` (their guard passed for the others).
Result<void> BorrowedKeycodes::Lease::settle(const std::vector<std::pair<int, int>>& slots) {
  for (;;) {
    std::map<std::uint32_t, std::uint32_t> waiting;
    Time guard_until;
    if (owner_.settled(slots, waiting, guard_until)) return ok();
    if (owner_.closing_) return make_error(kTypingStopped);
    if (waiting.empty()) {
      owner_.wait_for_news(guard_until);
      continue;
    }
    // One window at a time: the first to answer frees its wait for the others.
    auto [window, number] = *waiting.begin();
    if (auto answered = wait_for_answer(window, number); !answered) return answered;
  }
}

std::uint32_t BorrowedKeycodes::Lease::end_stretch_keys() {
  XSync(display_, False);  // the server has handed the keys to the receiver
  Time now = Clock::now();
  ReceiverLink::Receiver now_receiver = owner_.link_->focused();
  std::vector<ReceiverLink::Receiver> receivers = {receiver_};
  if (!(now_receiver == receiver_)) receivers.push_back(now_receiver);  // the focus moved meanwhile
  std::uint32_t number = owner_.next_ping_++;
  std::uint32_t to_receiver = 0;
  for (const auto& receiver : receivers) {
    bool pinged = false;
    if (receiver.answers_pings) {
      auto [entry, added] = owner_.peers_.try_emplace(receiver.window);
      if (added && !owner_.link_->watch(receiver.window)) {
        owner_.peers_.erase(entry);
      } else if (!entry->second.gone) {
        owner_.link_->ping(receiver.window, number);
        if (entry->second.first == 0) entry->second.first = number;
        entry->second.outstanding.emplace_back(number, now);
        pinged = true;
        if (receiver == now_receiver) to_receiver = number;
      }
    }
    for (Key key : unsynced_) {
      auto held = owner_.borrowed_.find(key.keycode);
      if (held == owner_.borrowed_.end()) continue;
      Readers& readers = held->second.readers[key.shift ? 1 : 0];
      if (pinged) {
        readers.pinged[receiver.window] = number;
      } else {
        readers.unpinged = now;
      }
    }
  }
  if (!unsynced_.empty()) owner_.last_key_ = now;
  unsynced_.clear();
  receiver_ = now_receiver;
  if (!receiver_.answers_pings && !said_no_pings_) {
    said_no_pings_ = true;
    std::fprintf(stderr, "typing: %s: a borrowed keycode takes a new character %lld ms after its last key\n",
                 receiver_.window ? "the focused application does not answer _NET_WM_PING"
                                  : "the focus is on no window with WM_PROTOCOLS",
                 static_cast<long long>(owner_.options_.guard().count()));
  }
  return to_receiver;
}

Result<void> BorrowedKeycodes::Lease::end_stretch() {
  std::uint32_t number = end_stretch_keys();
  if (number != 0) stretch_pings_.emplace_back(receiver_.window, number);
  if (stretch_pings_.size() <= kStretchesAhead) return ok();
  auto [window, oldest] = stretch_pings_.front();
  stretch_pings_.pop_front();
  return wait_for_answer(window, oldest);
}

}  // namespace quillo::platform
