#include "shell/gtk/bridge_script.h"

namespace quillo::shell {

const char kBridgeScript[] = R"js((function () {
  'use strict';
  if (window.__quillo) return;
  // Held here so that page code replacing window.webkit cannot redirect our calls.
  const handler = window.webkit.messageHandlers.quillo;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();

  function invoke(cmd, args) {
    // A value that cannot be posted throws synchronously: turn that into a rejection.
    return new Promise(function (resolve) {
      resolve(post({ cmd: String(cmd), args: args === undefined ? {} : args }));
    }).then(function (reply) {
      if (reply && Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
      return reply && reply.ok !== undefined ? reply.ok : null;
    });
  }

  function listen(event, callback) {
    let set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    const entry = function (payload) { callback(payload); };
    set.add(entry);
    return function unlisten() { set.delete(entry); };
  }

  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try {
        entry(payload);
      } catch (error) {
        console.error('listener of ' + event + ' failed:', error);
      }
    }
  }

  Object.defineProperty(window, '__quillo', {
    value: Object.freeze({ invoke: invoke, listen: listen, _dispatch: dispatch }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

}  // namespace quillo::shell
