#pragma once
// A connection of the typer's own that asks the client reading our key events how far it
// has read: clients that list _NET_WM_PING in their top-level window's WM_PROTOCOLS answer a
// ping from their event loop, in order with the events before it. On XCB, so that a window
// that vanished under us is an error value and not a call of the process-wide Xlib handler.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

struct xcb_connection_t;

namespace quillo::platform {

struct KeyboardMap;
using Keysym = unsigned long;

class ReceiverLink {
 public:
  // Nullptr when the display does not open.
  static std::unique_ptr<ReceiverLink> open(const std::string& display);
  ~ReceiverLink();
  ReceiverLink(const ReceiverLink&) = delete;
  ReceiverLink& operator=(const ReceiverLink&) = delete;

  // The top-level window of the keyboard focus: the focus window or its nearest ancestor
  // with WM_PROTOCOLS (0 when none has it).
  struct Receiver {
    std::uint32_t window = 0;
    bool answers_pings = false;
    bool operator==(const Receiver&) const = default;
  };
  Receiver focused();

  // Starts telling us when `window` is destroyed; false when it is gone already.
  bool watch(std::uint32_t window);
  void ping(std::uint32_t window, std::uint32_t number);

  // What arrived on the connection, handed to the callbacks; waits for something to arrive
  // until `deadline` or until `wake_fd` is readable. False when the connection broke.
  struct Handlers {
    std::function<void(std::uint32_t window, std::uint32_t number)> answer;
    std::function<void(std::uint32_t window)> gone;
  };
  bool wait(std::chrono::steady_clock::time_point deadline, int wake_fd, const Handlers& handlers);

  Result<KeyboardMap> keyboard_map();
  // Puts `first` and `second` on the keycode's first two columns; sent with the next sync.
  void put(int keycode, Keysym first, Keysym second);
  // Every request sent has been handled; false when the connection broke.
  bool sync();

 private:
  explicit ReceiverLink(xcb_connection_t* connection, std::uint32_t root);
  std::uint32_t atom(const char* name);
  bool handle_queued(const Handlers& handlers);

  xcb_connection_t* connection_;
  std::uint32_t root_;
  std::uint32_t wm_protocols_ = 0, net_wm_ping_ = 0;
};

}  // namespace quillo::platform
