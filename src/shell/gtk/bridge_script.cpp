#include "shell/gtk/bridge_script.h"

#include "base/json.h"

namespace quillo::shell {

namespace {

// The limit and its text come in through the two lines before the body.
constexpr char kBody[] = R"js(
  'use strict';
  if (window.__quillo) return;
  // Held here so that page code replacing window.webkit cannot redirect our calls.
  const handler = window.webkit.messageHandlers.quillo;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  const listeners = new Map();  // event name -> Map(eventId -> callback id)
  let lastCallback = 0;

  // A call travels as its JSON text, made here in the web process, so that the native side
  // can measure it before it reads any of it; a call too long to be read is refused here
  // already, before it crosses over.
  function invoke(cmd, args) {
    // A value that cannot be written as JSON throws synchronously: turn that into a rejection.
    return new Promise(function (resolve) {
      const message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      if (message.length > maxMessageLength) throw messageTooLong;
      resolve(post(message));
    }).then(function (reply) {
      if (reply && Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
      return reply && reply.ok !== undefined ? reply.ok : null;
    });
  }

  // A page function under a number the native side can call (channels, event handlers).
  function callback(fn) {
    const id = ++lastCallback;
    callbacks.set(id, fn);
    return id;
  }

  function unregisterCallback(id) { callbacks.delete(id); }

  function call(id, message) {
    const fn = callbacks.get(id);
    if (!fn) return;
    try {
      fn(message);
    } catch (error) {
      console.error('callback ' + id + ' failed:', error);
    }
  }

  async function listen(event, handler) {
    const handlerId = callback(handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: handlerId });
    } catch (error) {
      unregisterCallback(handlerId);
      throw error;
    }
    let forEvent = listeners.get(event);
    if (!forEvent) {
      forEvent = new Map();
      listeners.set(event, forEvent);
    }
    forEvent.set(eventId, handlerId);
    return async function unlisten() {
      if (!forEvent.delete(eventId)) return;
      unregisterCallback(handlerId);
      await invoke('plugin:event|unlisten', { event: event, eventId: eventId });
    };
  }

  function dispatch(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const [eventId, handlerId] of Array.from(forEvent)) {
      call(handlerId, { event: event, id: eventId, payload: payload });
    }
  }

  Object.defineProperty(window, '__quillo', {
    value: Object.freeze({
      invoke: invoke,
      callback: callback,
      unregisterCallback: unregisterCallback,
      listen: listen,
      _call: call,
      _dispatch: dispatch,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

}  // namespace

std::string bridge_message_too_long() {
  return "the call is longer than " + std::to_string(kMaxBridgeMessageLength / 1024) + " KiB as JSON (" +
         std::to_string(kMaxBridgeMessageLength) + " characters)";
}

const std::string& bridge_script() {
  static const std::string script = "(function () {\n  const maxMessageLength = " +
                                    std::to_string(kMaxBridgeMessageLength) + ";\n  const messageTooLong = " +
                                    Json(bridge_message_too_long()).dump() + ";" + kBody;
  return script;
}

}  // namespace quillo::shell
