#include "platform/linux/borrowed_keycodes.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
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

namespace quillo::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kRecordName = "borrowed-keycodes";
constexpr std::size_t kRecordLimit = 64 * 1024;

void clear_keycode(Display* display, int keycode) {
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(display, keycode, 2, none, 1);
}

// The record: "display NAME", then one line "KEYCODE LEVEL1 LEVEL2" (hexadecimal keysyms)
// per borrowed keycode.
struct Record {
  std::string display;
  std::map<int, std::array<Keysym, 2>> keycodes;
};

std::string format_record(const std::string& display, const std::map<int, std::array<Keysym, 2>>& keycodes) {
  std::ostringstream out;
  out << "display " << display << '\n' << std::hex;
  for (const auto& [keycode, levels] : keycodes) out << std::dec << keycode << std::hex << ' ' << levels[0] << ' ' << levels[1] << '\n';
  return out.str();
}

Result<Record> parse_record(const std::string& text) {
  std::istringstream in(text);
  Record record;
  std::string word;
  if (!(in >> word) || word != "display" || !(in >> record.display)) return make_error("it names no display");
  int keycode = 0;
  Keysym level1 = 0, level2 = 0;
  while (in >> std::dec >> keycode >> std::hex >> level1 >> level2) {
    if (keycode < 8 || keycode > 255 || level1 == NoSymbol) return make_error("it lists a keycode it cannot hold");
    record.keycodes[keycode] = {level1, level2};
  }
  if (!in.eof()) return make_error("a line is not a keycode and two keysyms");
  return record;
}

// The record's text, or an empty text when there is none. Read only as a regular file of
// this user, without following a link.
// The record lies in our own 0700 folder; nothing else than a small regular file is read.
Result<std::string> read_record(const fs::path& path) {
  auto content = read_stored_file(path, kRecordLimit);
  if (!content) return make_error(path.string() + " is not a readable record of borrowed keycodes: " + content.error());
  return content->value_or(std::string());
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

bool BorrowedKeycode::holds(const KeyboardMap& map, int keycode) const {
  return map.at(keycode, 0) == level[0] && map.at(keycode, 1) == (level[1] ? level[1] : level[0]);
}

void BorrowedKeycode::put(Display* display, int keycode) const {
  // Both levels set: a lone lower-case letter would get its capital on the second level.
  KeySym both[2] = {level[0], level[1] ? level[1] : level[0]};
  XChangeKeyboardMapping(display, keycode, 2, both, 1);
}

BorrowedKeycodes::BorrowedKeycodes(TyperOptions options, fs::path record_folder)
    : options_(options), record_(record_folder.empty() ? fs::path() : record_folder / kRecordName) {
  restorer_ = std::thread([this] { restore_when_due(); });
}

BorrowedKeycodes::~BorrowedKeycodes() {
  give_back();
  {
    std::lock_guard lock(mutex_);
    stopping_thread_ = true;
  }
  changed_.notify_all();
  restorer_.join();
}

void BorrowedKeycodes::give_back() {
  closing_ = true;  // a run sees it between keys and in its waits
  std::unique_lock lock(mutex_);
  changed_.notify_all();
  changed_.wait(lock, [&] { return !leased_; });
  // Receivers may not have read the last keys yet.
  changed_.wait_until(lock, last_key_ + options_.guard, [] { return false; });
  (void)give_back_locked();  // on failure the record lets the next start do it
  closing_ = false;
  changed_.notify_all();
}

void BorrowedKeycodes::restore_when_due() {
  std::unique_lock lock(mutex_);
  while (!stopping_thread_) {
    if (leased_ || borrowed_.empty()) {
      changed_.wait(lock);
    } else if (Clock::now() < last_key_ + options_.restore_delay) {
      changed_.wait_until(lock, last_key_ + options_.restore_delay);
    } else if (!give_back_locked()) {
      last_key_ = Clock::now();  // the server did not answer: try again after another delay
    }
  }
}

bool BorrowedKeycodes::give_back_locked() {
  if (borrowed_.empty()) return true;
  // A connection of its own: the runs' connections are gone by now.
  Display* display = XOpenDisplay(display_name_.c_str());
  if (!display) return false;  // kept, and recorded, for a later try
  if (auto map = read_keyboard_map(display)) {
    for (const auto& [keycode, borrowed] : borrowed_) {
      if (borrowed.holds(*map, keycode)) clear_keycode(display, keycode);
    }
  }
  XSync(display, False);
  XCloseDisplay(display);
  borrowed_.clear();
  write_record();
  return true;
}

// Keycodes that no longer hold what we put there (another layout was chosen) are not ours.
bool BorrowedKeycodes::forget_foreign(const KeyboardMap& map) {
  std::size_t before = borrowed_.size();
  for (auto it = borrowed_.begin(); it != borrowed_.end();) {
    it = it->second.holds(map, it->first) ? std::next(it) : borrowed_.erase(it);
  }
  return borrowed_.size() != before;
}

void BorrowedKeycodes::write_record() {
  if (record_.empty()) return;
  std::error_code ec;
  if (borrowed_.empty()) {
    fs::remove(record_, ec);
    return;
  }
  std::map<int, std::array<Keysym, 2>> keycodes;
  for (const auto& [keycode, borrowed] : borrowed_) keycodes[keycode] = {borrowed.level[0], borrowed.level[1]};
  if (auto written = write_file_atomic(record_, format_record(display_name_, keycodes)); !written) {
    std::fprintf(stderr, "borrowed keycodes are not recorded: %s\n", written.error().c_str());
  }
}

BorrowedKeycodes::Lease::Lease(BorrowedKeycodes& owner, Display* display)
    : owner_(owner), lock_(owner.mutex_), display_(display) {
  owner_.changed_.wait(lock_, [&] { return !owner_.leased_ && !owner_.closing_; });
  owner_.leased_ = true;
  std::string name = DisplayString(display);
  if (name != owner_.display_name_) {
    // What the other server does not take back now went away with it, most likely.
    (void)owner_.give_back_locked();
    owner_.borrowed_.clear();
    owner_.display_name_ = name;
    owner_.last_used_ = {};
  }
  shift_available_ = XKeysymToKeycode(display, XK_Shift_L) != 0 || XKeysymToKeycode(display, XK_Shift_R) != 0;
  if (auto map = read_keyboard_map(display)) map_ = std::move(*map);
  if (owner_.forget_foreign(map_)) owner_.write_record();
}

BorrowedKeycodes::Lease::~Lease() {
  sync();
  (void)reread_map();
  owner_.leased_ = false;
  lock_.unlock();
  owner_.changed_.notify_all();
}

bool BorrowedKeycodes::Lease::is_borrowed(int keycode) const { return owner_.borrowed_.count(keycode) != 0; }

bool BorrowedKeycodes::Lease::take_map_change() { return std::exchange(map_changed_, false); }

void BorrowedKeycodes::Lease::used(Key key) { unsynced_.push_back(key); }

// Once the server has handled the key events, the guard of their keycodes starts.
void BorrowedKeycodes::Lease::sync() {
  XSync(display_, False);
  auto now = Clock::now();
  for (Key key : unsynced_) owner_.last_used_[key.keycode][key.shift ? 1 : 0] = now;
  if (!unsynced_.empty()) owner_.last_key_ = now;
  unsynced_.clear();
}

// Takes in what another client changed since the last look.
Result<void> BorrowedKeycodes::Lease::reread_map() {
  auto map = read_keyboard_map(display_);
  if (!map) return Error{map.error()};
  if (map->syms != map_.syms || map->per != map_.per) {
    map_changed_ = true;
    map_ = std::move(*map);
    if (owner_.forget_foreign(map_)) owner_.write_record();
  }
  return ok();
}

Result<Key> BorrowedKeycodes::Lease::key_for(Keysym sym, const std::function<std::size_t(Keysym)>& next_use) {
  auto key = find(sym, next_use, Wait::kForTheGuard);
  if (!key) return Error{key.error()};
  return **key;
}

bool BorrowedKeycodes::Lease::prepare(Keysym sym, const std::function<std::size_t(Keysym)>& next_use) {
  auto key = find(sym, next_use, Wait::kNo);
  return key && key->has_value();
}

Result<std::optional<Key>> BorrowedKeycodes::Lease::find(Keysym sym, const std::function<std::size_t(Keysym)>& next_use,
                                                          Wait wait) {
  constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  auto& borrowed = owner_.borrowed_;
  const auto& last = owner_.last_used_;
  for (;;) {
    for (const auto& [keycode, held] : borrowed) {
      if (held.level[0] == sym) return std::optional(Key{static_cast<Keycode>(keycode), false});
      if (held.level[1] == sym) return std::optional(Key{static_cast<Keycode>(keycode), true});
    }
    sync();
    if (auto looked = reread_map(); !looked) return Error{looked.error()};

    // A level may take a new character once every level the change touches had its guard.
    struct Choice {
      int keycode;
      int level;
      Time ready;
      std::size_t next;  // when its character is needed again
      bool free;
    };
    std::vector<Choice> choices;
    for (int keycode = map_.min; keycode <= map_.max; ++keycode) {
      auto held = borrowed.find(keycode);
      Time both = std::max(last[keycode][0], last[keycode][1]);
      if (held == borrowed.end()) {
        if (map_.empty(keycode)) choices.push_back({keycode, 0, both, kNever, true});
        continue;
      }
      const BorrowedKeycode& b = held->second;
      // While the second level is free it repeats the first, so changing the first changes both.
      choices.push_back({keycode, 0, b.level[1] ? last[keycode][0] : both, next_use(b.level[0]), false});
      if (shift_available_) {
        choices.push_back({keycode, 1, last[keycode][1], b.level[1] ? next_use(b.level[1]) : kNever, !b.level[1]});
      }
    }
    if (choices.empty()) return make_error("the keyboard map has no free keycode for characters it lacks");

    auto now = Clock::now();
    auto guard = owner_.options_.guard;
    const Choice* best = nullptr;
    auto better = [](const Choice& a, const Choice& b) {
      return std::tie(a.next, a.free, b.level) > std::tie(b.next, b.free, a.level);
    };
    for (const auto& choice : choices) {
      if (choice.ready + guard <= now && (!best || better(choice, *best))) best = &choice;
    }
    if (wait == Wait::kNo && (!best || best->next != kNever)) return std::optional<Key>();
    if (!best) {
      // Every level was used lately: wait for the one used first, then look again.
      for (const auto& choice : choices) {
        if (!best || choice.ready < best->ready) best = &choice;
      }
      if (owner_.changed_.wait_until(lock_, best->ready + guard, [&] { return owner_.closing_.load(); })) {
        return make_error(kTypingStopped);
      }
      continue;
    }

    BorrowedKeycode& target = borrowed[best->keycode];
    int level = best->level;
    target.level[level] = sym;
    // Recorded first, so that a process killed right after the change leaves a record of it.
    owner_.write_record();
    target.put(display_, best->keycode);
    if (auto looked = read_keyboard_map(display_)) map_ = std::move(*looked);
    return std::optional(Key{static_cast<Keycode>(best->keycode), level == 1});
  }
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
  // No server under that name any more: what was borrowed went with it.
  if (Display* display = XOpenDisplay(record->display.c_str())) {
    auto map = read_keyboard_map(display);
    if (map) {
      for (const auto& [keycode, levels] : record->keycodes) {
        BorrowedKeycode borrowed{{levels[0], levels[1]}};
        if (borrowed.holds(*map, keycode)) clear_keycode(display, keycode);
      }
    }
    XSync(display, False);
    XCloseDisplay(display);
    if (!map) return Error{map.error()};
  }
  fs::remove(path, ec);
  return ok();
}

}  // namespace quillo::platform
