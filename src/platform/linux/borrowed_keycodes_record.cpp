#include "platform/linux/borrowed_keycodes_record.h"

#include <X11/X.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/linux/receiver_link.h"
#include "platform/stored_file.h"
#include "platform/unique_fd.h"

namespace quillo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordName = "borrowed-keycodes";
constexpr std::size_t kRecordLimit = 64 * 1024;

std::string format_record(const KeycodeRecord& record) {
  std::ostringstream out;
  out << "display " << record.display << '\n';
  for (const auto& [keycode, levels] : record.keycodes) {
    out << std::dec << keycode << std::hex << ' ' << levels.now.level[0] << ' ' << levels.now.level[1] << ' '
        << levels.before.level[0] << ' ' << levels.before.level[1] << '\n';
  }
  return out.str();
}

Result<KeycodeRecord> parse_record(const std::string& text) {
  std::istringstream in(text);
  KeycodeRecord record;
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

}  // namespace

fs::path keycode_record_path(const fs::path& folder) { return folder / kRecordName; }

Result<void> write_keycode_record(const fs::path& path, const KeycodeRecord& record) {
  if (record.keycodes.empty()) {
    std::error_code ec;
    fs::remove(path, ec);
    return ok();
  }
  return write_file_atomic(path, format_record(record));
}

Result<void> restore_recorded_keycodes(const fs::path& folder) {
  fs::path path = keycode_record_path(folder);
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
