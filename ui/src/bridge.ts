// Client of the bridge object that the native side installs before any page script runs.

export interface NativeEvent {
  event: string;
  id: number;
  payload: unknown;
}

export interface NativeBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  callback(fn: (message: unknown) => void): number;
  unregisterCallback(id: number): void;
  listen(event: string, handler: (e: NativeEvent) => void): Promise<() => Promise<void>>;
  _dispatch(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __quillo?: NativeBridge;
  }
}

export interface BridgeEvent<T> {
  payload: T;
}

const NOT_NATIVE = 'not running inside the desktop app';

function nativeBridge(): NativeBridge {
  const bridge = typeof window === 'undefined' ? undefined : window.__quillo;
  if (typeof bridge !== 'object' || bridge === null) throw new Error(NOT_NATIVE);
  return bridge;
}

export function isNativeApp(): boolean {
  return typeof window !== 'undefined' && typeof window.__quillo === 'object' && window.__quillo !== null;
}

// Rejects with whatever the command rejects with: for application commands, its error text.
export async function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  return (await nativeBridge().invoke(cmd, args)) as T;
}

// Views await the unsubscribe function and call it when they are removed.
export async function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<() => Promise<void>> {
  return nativeBridge().listen(event, (e) => handler({ payload: e.payload as T }));
}

// A callback the native side streams messages through, passed as a command argument.
export interface Channel {
  id: number;
  close(): void;
}

export function openChannel(onMessage: (message: unknown) => void): Channel {
  const bridge = nativeBridge();
  const id = bridge.callback(onMessage);
  return { id, close: () => bridge.unregisterCallback(id) };
}

// For effects: subscribes at once and unsubscribes on cleanup, also when the cleanup
// comes before the subscription has been confirmed.
export function subscribe<T>(event: string, handler: (event: BridgeEvent<T>) => void): () => void {
  let removed = false;
  const pending = listen<T>(event, (e) => {
    if (!removed) handler(e);
  });
  pending.catch((error: unknown) => console.error(`Failed to listen to ${event}:`, error));
  return () => {
    removed = true;
    pending.then((unlisten) => unlisten()).catch(() => {});
  };
}
