// Injected before the page's scripts: the bridge object of the native side, as a fake.
// It records every invoke in order, answers each command from a table the test sets, and
// delivers events to the listeners the page registered.
// An answer is {resolve: value} or {reject: text}; it may also carry
//   channel: messages sent through the callback passed as args.onEvent before resolving,
//   emit: [event, payload] pairs dispatched before resolving,
//   hold: true, to stay pending until the test calls __quilloFake.release(cmd).
(answers) => {
  const callbacks = new Map();
  const listeners = new Map(); // eventId -> {event, handler callback id}
  const held = new Map();
  let nextCallback = 1;
  let nextEventId = 1;
  const fake = {
    calls: [],
    answers: answers ?? {},
    release(cmd) {
      for (const resolve of held.get(cmd) ?? []) resolve();
      held.delete(cmd);
    },
    listening(event) {
      return [...listeners.values()].filter((l) => l.event === event).length;
    },
  };
  window.__quilloFake = fake;

  const bridge = {
    async invoke(cmd, args = {}) {
      fake.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (cmd === 'plugin:event|listen') {
        const eventId = nextEventId++;
        listeners.set(eventId, { event: args.event, handler: args.handler });
        return eventId;
      }
      if (cmd === 'plugin:event|unlisten') {
        listeners.delete(args.eventId);
        return null;
      }
      const answer = fake.answers[cmd] ?? { resolve: null };
      if (answer.hold) await new Promise((resolve) => held.set(cmd, [...(held.get(cmd) ?? []), resolve]));
      for (const message of answer.channel ?? []) callbacks.get(args.onEvent)?.(message);
      for (const [event, payload] of answer.emit ?? []) bridge._dispatch(event, payload);
      if ('reject' in answer) throw answer.reject;
      return answer.resolve;
    },
    callback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    async listen(event, handler) {
      const id = bridge.callback(handler);
      const eventId = await bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
      return async () => {
        await bridge.invoke('plugin:event|unlisten', { event, eventId });
        bridge.unregisterCallback(id);
      };
    },
    _dispatch(event, payload) {
      for (const [eventId, l] of listeners) {
        if (l.event === event) callbacks.get(l.handler)?.({ event, id: eventId, payload });
      }
    },
  };
  window.__quillo = bridge;
};
