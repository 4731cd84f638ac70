import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, isNativeApp, listen, openChannel, subscribe } from './bridge';
import { installFakeBridge, removeFakeBridge } from './testing/fakeBridge';

afterEach(removeFakeBridge);

describe('outside the desktop app', () => {
  it('reports that it is not native and rejects every call with a clear error', async () => {
    expect(isNativeApp()).toBe(false);
    await expect(invoke('log_msg', { msg: 'x' })).rejects.toThrow('not running inside the desktop app');
    await expect(listen('recording-started', () => {})).rejects.toThrow('not running inside the desktop app');
  });
});

describe('inside the desktop app', () => {
  it('passes command and arguments through, an empty object without arguments', async () => {
    const { bridge } = installFakeBridge(async () => ({ ok: 1 }));
    expect(isNativeApp()).toBe(true);
    await expect(invoke('get_current_shortcut', { action: 'record' })).resolves.toEqual({ ok: 1 });
    await invoke('get_history');
    expect(bridge.invoke.mock.calls).toEqual([['get_current_shortcut', { action: 'record' }], ['get_history', {}]]);
  });

  it('rejects with the command error text unchanged', async () => {
    installFakeBridge(() => Promise.reject('unknown command: nope'));
    await expect(invoke('nope')).rejects.toBe('unknown command: nope');
  });

  it('hands the handler only the payload and stops it once unsubscribed', async () => {
    const { emit, unlisten } = installFakeBridge();
    const handler = vi.fn();
    const stop = await listen('transcription-success', handler);
    emit('transcription-success', 'hallo');
    emit('other', 'x');
    expect(handler.mock.calls).toEqual([[{ payload: 'hallo' }]]);
    await stop();
    emit('transcription-success', 'again');
    expect(handler).toHaveBeenCalledTimes(1);
    expect(unlisten).toHaveBeenCalledWith('transcription-success');
  });

  it('unsubscribes a listener removed before its subscription was confirmed', async () => {
    const fake = installFakeBridge();
    const handler = vi.fn();
    const stop = subscribe('audio-level', handler);
    stop();
    await vi.waitFor(() => expect(fake.unlisten).toHaveBeenCalledTimes(1));
    fake.emit('audio-level', 5);
    expect(handler).not.toHaveBeenCalled();
    expect(fake.listening('audio-level')).toBe(0);
  });

  it('turns a channel into a callback number and unregisters it on close', () => {
    const fake = installFakeBridge();
    const messages: unknown[] = [];
    const channel = openChannel((m) => messages.push(m));
    fake.call(channel.id, { event: 'Finished' });
    channel.close();
    fake.call(channel.id, { event: 'late' });
    expect(messages).toEqual([{ event: 'Finished' }]);
    expect(fake.bridge.unregisterCallback).toHaveBeenCalledWith(channel.id);
  });
});
