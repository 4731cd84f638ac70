import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, isNativeApp, listen } from './bridge';
import { installFakeBridge, removeFakeBridge } from './testing/fakeBridge';

afterEach(removeFakeBridge);

describe('outside the desktop app', () => {
  it('reports that it is not native', () => {
    expect(isNativeApp()).toBe(false);
  });

  it('rejects invoke with a clear error', async () => {
    await expect(invoke('log_msg', { msg: 'x' })).rejects.toThrow('not running inside the desktop app');
  });

  it('rejects listen with a clear error', async () => {
    await expect(listen('recording-started', () => {})).rejects.toThrow('not running inside the desktop app');
  });
});

describe('inside the desktop app', () => {
  it('passes command and arguments through and resolves with the reply', async () => {
    const { bridge } = installFakeBridge(async () => ({ ok: 1 }));
    expect(isNativeApp()).toBe(true);
    await expect(invoke<{ ok: number }>('get_current_shortcut', { action: 'record' })).resolves.toEqual({ ok: 1 });
    expect(bridge.invoke).toHaveBeenCalledWith('get_current_shortcut', { action: 'record' });
  });

  it('sends an empty object for a command without arguments', async () => {
    const { bridge } = installFakeBridge(async () => []);
    await invoke('get_history');
    expect(bridge.invoke).toHaveBeenCalledWith('get_history', {});
  });

  it('rejects with the command error text unchanged', async () => {
    installFakeBridge(() => Promise.reject('unknown command: nope'));
    await expect(invoke('nope')).rejects.toBe('unknown command: nope');
  });

  it('delivers each payload wrapped as an event and unsubscribes through the native function', async () => {
    const { bridge, unlisten } = installFakeBridge(async () => null);
    const handler = vi.fn();
    const stop = await listen<{ text: string }>('transcription-complete', handler);

    const nativeHandler = bridge.listen.mock.calls[0][1];
    nativeHandler({ text: 'hallo' });
    expect(bridge.listen.mock.calls[0][0]).toBe('transcription-complete');
    expect(handler).toHaveBeenCalledExactlyOnceWith({ payload: { text: 'hallo' } });

    stop();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});
