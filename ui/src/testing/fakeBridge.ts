import { vi } from 'vitest';
import type { NativeBridge, NativeEvent } from '../bridge';

type Answer = (cmd: string, args?: object) => Promise<unknown>;

// Stands in for the object the native side injects: the same API, with callbacks and
// event listeners kept as the native side keeps them; tests script the command answers.
export function installFakeBridge(answer: Answer = async () => null) {
  const callbacks = new Map<number, (message: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: (e: NativeEvent) => void }>();
  let nextId = 1;
  const unlisten = vi.fn();

  const bridge = {
    invoke: vi.fn(answer),
    callback: vi.fn((fn: (message: unknown) => void) => {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    }),
    unregisterCallback: vi.fn((id: number) => {
      callbacks.delete(id);
    }),
    listen: vi.fn(async (event: string, handler: (e: NativeEvent) => void) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return async () => {
        listeners.delete(id);
        unlisten(event);
      };
    }),
    _dispatch: (event: string, payload: unknown) => {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
  } satisfies NativeBridge;

  window.__quillo = bridge;
  return {
    bridge,
    unlisten,
    emit: bridge._dispatch,
    call: (id: number, message: unknown) => callbacks.get(id)?.(message),
    listening: (event: string) => [...listeners.values()].filter((l) => l.event === event).length,
    // The commands invoked so far, in order, without those of the event plumbing.
    invoked: () => bridge.invoke.mock.calls.map(([cmd, args]) => ({ cmd, args })),
  };
}

export function removeFakeBridge() {
  delete window.__quillo;
}
