#include "platform/linux/receiver_link.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/keyboard_map.h"

namespace quillo::platform {

namespace {

template <typename T>
struct Freed {
  T* p;
  ~Freed() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace

std::unique_ptr<ReceiverLink> ReceiverLink::open(const std::string& display) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(connection);
    return nullptr;
  }
  std::unique_ptr<ReceiverLink> link(new ReceiverLink(connection, it.data->root));
  link->wm_protocols_ = link->atom("WM_PROTOCOLS");
  link->net_wm_ping_ = link->atom("_NET_WM_PING");
  // Answers go to the root window: GTK and the browsers send them with SubstructureNotify
  // in their mask, Qt with StructureNotify; both have SubstructureRedirect, which only the
  // window manager can select.
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, link->root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  return link;
}

ReceiverLink::ReceiverLink(xcb_connection_t* connection, std::uint32_t root) : connection_(connection), root_(root) {}

ReceiverLink::~ReceiverLink() { xcb_disconnect(connection_); }

std::uint32_t ReceiverLink::atom(const char* name) {
  Freed<xcb_intern_atom_reply_t> reply{
      xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr)};
  return reply ? reply->atom : 0;
}

ReceiverLink::Receiver ReceiverLink::focused() {
  Freed<xcb_get_input_focus_reply_t> focus{xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)};
  if (!focus) return {};
  // None and PointerRoot are no window of a client.
  for (xcb_window_t window = focus->focus; window > XCB_INPUT_FOCUS_POINTER_ROOT && window != root_;) {
    Freed<xcb_get_property_reply_t> protocols{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, wm_protocols_, XCB_ATOM_ATOM, 0, 64), nullptr)};
    if (protocols && protocols->format == 32 && xcb_get_property_value_length(protocols.p) > 0) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(protocols.p));
      int count = xcb_get_property_value_length(protocols.p) / 4;
      Receiver receiver{window, false};
      for (int i = 0; i < count; ++i) receiver.answers_pings |= atoms[i] == net_wm_ping_;
      return receiver;
    }
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr)};
    if (!tree) break;  // gone meanwhile
    window = tree->parent;
  }
  return {};
}

bool ReceiverLink::watch(std::uint32_t window) {
  uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
  // A window destroyed before the selection took would never report it: look once.
  Freed<xcb_get_window_attributes_reply_t> attributes{
      xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr)};
  return static_cast<bool>(attributes);
}

void ReceiverLink::ping(std::uint32_t window, std::uint32_t number) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = wm_protocols_;
  event.data.data32[0] = net_wm_ping_;
  event.data.data32[1] = number;  // the timestamp the client sends back
  event.data.data32[2] = window;
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(connection_);
}

bool ReceiverLink::handle_queued(const Handlers& handlers) {
  bool any = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    any = true;
    switch (event->response_type & 0x7f) {
      case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->window == root_ && message->type == wm_protocols_ && message->format == 32 &&
            message->data.data32[0] == net_wm_ping_ && handlers.answer) {
          handlers.answer(message->data.data32[2], message->data.data32[1]);
        }
        break;
      }
      case XCB_DESTROY_NOTIFY:
        if (handlers.gone) handlers.gone(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
        break;
      default: break;  // errors of requests on windows that went away, and notifications
    }
    std::free(event);
  }
  return any;
}

bool ReceiverLink::wait(std::chrono::steady_clock::time_point deadline, int wake_fd, const Handlers& handlers) {
  for (;;) {
    if (handle_queued(handlers)) return true;
    if (xcb_connection_has_error(connection_)) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count() + 1, 60'000)));
    if (ready > 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN)) return true;
  }
}

Result<KeyboardMap> ReceiverLink::keyboard_map() {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  KeyboardMap map;
  map.min = setup->min_keycode;
  map.max = setup->max_keycode;
  Freed<xcb_get_keyboard_mapping_reply_t> reply{xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, map.max - map.min + 1), nullptr)};
  if (!reply) return make_error("cannot read the keyboard map");
  map.per = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.p);
  map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.p));
  return map;
}

void ReceiverLink::put(int keycode, Keysym first, Keysym second) {
  xcb_keysym_t both[2] = {static_cast<xcb_keysym_t>(first), static_cast<xcb_keysym_t>(second)};
  xcb_change_keyboard_mapping(connection_, 1, static_cast<xcb_keycode_t>(keycode), 2, both);
}

bool ReceiverLink::sync() {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  return !xcb_connection_has_error(connection_);
}

}  // namespace quillo::platform
