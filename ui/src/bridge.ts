// Client of the bridge object that the native side installs before any page script runs.

export interface NativeBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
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

function nativeBridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__quillo;
}

export function isNativeApp(): boolean {
  return nativeBridge() !== undefined;
}

// Rejects with whatever the command rejects with: for application commands, its error text.
export async function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) throw new Error(NOT_NATIVE);
  return (await bridge.invoke(cmd, args)) as T;
}

// Views await the unsubscribe function and call it when they are removed.
export async function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<() => void> {
  const bridge = nativeBridge();
  if (!bridge) throw new Error(NOT_NATIVE);
  return bridge.listen(event, (payload) => handler({ payload: payload as T }));
}
