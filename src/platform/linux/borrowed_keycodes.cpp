#include "platform/linux/borrowed_keycodes.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <tuple>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/stored_file.h"
#include "platform/unique_fd.h"

namespace quillo::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kRecordName = "borrowed-keycodes";
constexpr std::size_t kRecordLimit = 64 * 1024;
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
// How many stretches a run may be ahead of a receiver that answers pings: enough that one
// that keeps up is not waited for, few enough (256 characters) that a slow one catches up
// well within the answer bound, which thus measures a hung client, not a slow one.
constexpr std::size_t kStretchesAhead = 4;

// The record: "display NAME", then one line "KEYCODE NOW1 NOW2 BEFORE1 BEFORE2" (hexadecimal
// keysyms) per borrowed keycode: what we put there last and what it held before, since a
// process killed between writing the record and the change reaching the server leaves the
// keycode holding the earlier one. Records of three fields per line have no earlier one.
struct RecordedKeycode {
  KeycodeLevels now, before;
};
struct Record {
  std::string display;
  std::map<int, RecordedKeycode> keycodes;
};

std::string format_record(const Record& record) {
  std::ostringstream out;
  out << "display " << record.display << '\n';
  for (const auto& [keycode, levels] : record.keycodes) {
    out << std::dec << keycode << std::hex << ' ' << levels.now.level[0] << ' ' << levels.now.level[1] << ' '
        << levels.before.level[0] << ' ' << levels.before.level[1] << '\n';
  }
  return out.str();
}

Result<Record> parse_record(const std::string& text) {
  std::istringstream in(text);
  Record record;
  std::string line, word;
  if (!std::getline(in, line)) return make_error("it names no display");
  std::istringstream head(line);
  if (!(head >> word) || word != "display" || !(head >> record.display)) return make_error("it names no display");
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    int keycode = 0;
    Keysym syms[4] = {0, 0, 0, 0};
    int count = 0;
    if (!(fields >> std::dec >> keycode)) return make_error("a line is not a keycode and its keysyms");
    while (count < 4 && fields >> std::hex >> syms[count]) ++count;
    if ((count != 2 && count != 4) || !(fields >> std::ws).eof()) return make_error("a line is not a keycode and its keysyms");
    if (keycode < 8 || keycode > 255 || syms[0] == NoSymbol) return make_error("it lists a keycode it cannot hold");
    record.keycodes[keycode] = {{{syms[0], syms[1]}}, {{syms[2], syms[3]}}};
  }
  return record;
}

// The record lies in our own 0700 folder; nothing else than a small regular file is read.
Result<std::string> read_record(const fs::path& path) {
  auto content = read_stored_file(path, kRecordLimit);
  if (!content) return make_error(path.string() + " is not a readable record of borrowed keycodes: " + content.error());
  return content->value_or(std::string());
}

// Whether nothing listens any more at a local display's socket: the server that had our
// keycodes is gone. A server that is there but refused us (full, or busy starting) is not.
bool server_gone(const std::string& display) {
  auto colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return false;  // cannot tell for another machine
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
  struct stat st {};
  if (::stat(address.sun_path, &st) != 0) return errno == ENOENT;
  UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket_fd.get() < 0) return false;
  return ::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
         errno == ECONNREFUSED;
}

void put_levels(ReceiverLink& link, int keycode, const KeycodeLevels& levels) {
  // Both levels set: a lone lower-case letter would get its capital on the second level.
  link.put(keycode, levels.level[0], levels.level[1] ? levels.level[1] : levels.level[0]);
}

}  // namespace

Keysym KeyboardMap::at(int keycode, int column) const {
  if (keycode < min || keycode > max || column >= per) return NoSymbol;
  return syms[static_cast<std::size_t>((keycode - min) * per + column)];
}

bool KeyboardMap::empty(int keycode) const {
  for (int column = 0; column < per; ++column) {
    if (at(keycode, column) != NoSymbol) return false;
  }
  return true;
}

Result<KeyboardMap> read_keyboard_map(Display* display) {
  KeyboardMap map;
  XDisplayKeycodes(display, &map.min, &map.max);
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(map.min), map.max - map.min + 1, &map.per);
  if (!syms) return make_error("cannot read the keyboard map");
  map.syms.assign(syms, syms + (map.max - map.min + 1) * map.per);
  XFree(syms);
  return map;
}

bool KeycodeLevels::held_by(const KeyboardMap& map, int keycode) const {
  if (empty()) return false;
  return map.at(keycode, 0) == level[0] && map.at(keycode, 1) == (level[1] ? level[1] : level[0]);
}

BorrowedKeycodes::BorrowedKeycodes(TyperOptions options, fs::path record_folder)
    : options_(options),
      record_(record_folder.empty() ? fs::path() : record_folder / kRecordName),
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
  std::error_code ec;
  if (borrowed_.empty()) {
    fs::remove(record_, ec);
    return;
  }
  Record record{display_name_, {}};
  for (const auto& [keycode, borrowed] : borrowed_) record.keycodes[keycode] = {borrowed.now, borrowed.before};
  if (auto written = write_file_atomic(record_, format_record(record)); !written) {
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

Result<void> restore_recorded_keycodes(const fs::path& folder) {
  fs::path path = folder / kRecordName;
  auto text = read_record(path);
  if (!text) return Error{text.error()};
  if (text->empty()) return ok();
  auto record = parse_record(*text);
  std::error_code ec;
  if (!record) {
    fs::remove(path, ec);
    return make_error(path.string() + " is not a record of borrowed keycodes: " + record.error());
  }
  auto link = ReceiverLink::open(record->display);
  if (!link) {
    // No server under that name any more: what was borrowed went with it.
    if (server_gone(record->display)) {
      fs::remove(path, ec);
      return ok();
    }
    return make_error("cannot open the X display " + record->display + " to give back the keycodes in " +
                      path.string() + "; kept for the next start");
  }
  auto map = link->keyboard_map();
  if (!map) return make_error(map.error() + " of " + record->display + "; " + path.string() + " is kept");
  for (const auto& [keycode, levels] : record->keycodes) {
    if (levels.now.held_by(*map, keycode) || levels.before.held_by(*map, keycode)) link->put(keycode, NoSymbol, NoSymbol);
  }
  if (!link->sync()) {
    return make_error("the X display " + record->display + " did not confirm giving back the keycodes in " +
                      path.string() + "; kept for the next start");
  }
  fs::remove(path, ec);
  return ok();
}

}  // namespace quillo::platform
