import { vi } from 'vitest';
import type { NativeBridge } from '../bridge';

// Stands in for the object the native side injects; tests script its answers.
export function installFakeBridge(answer: (cmd: string, args?: object) => Promise<unknown>) {
  const unlisten = vi.fn();
  const bridge = {
    invoke: vi.fn(answer),
    listen: vi.fn((_event: string, _handler: (payload: unknown) => void) => unlisten),
  } satisfies NativeBridge;
  window.__quillo = bridge;
  return { bridge, unlisten };
}

export function removeFakeBridge() {
  delete window.__quillo;
}
