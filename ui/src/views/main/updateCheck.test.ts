import { afterEach, describe, expect, it, vi } from 'vitest';
import { runUpdateCheck } from './updateCheck';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge';
import { formatPercent, initialsOf } from './format';

afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

const update = { rid: 7, version: '1.2.0', body: 'Neue Wörter' };

function setUp(answers: Record<string, (args: any, call: (id: number, m: unknown) => void) => unknown>) {
  const fake = installFakeBridge(async (cmd, args) => {
    const answer = answers[cmd];
    return answer ? answer(args, (id, m) => fake.call(id, m)) : null;
  });
  return fake;
}

const logs = (fake: ReturnType<typeof setUp>) =>
  fake.invoked().filter((c) => c.cmd === 'log_msg').map((c) => (c.args as { msg: string }).msg);

describe('update check', () => {
  it('logs that there is no update', async () => {
    const fake = setUp({ 'plugin:updater|check': () => null });
    await runUpdateCheck();
    expect(logs(fake)).toEqual(['Checking for updates...', 'No updates available.']);
  });

  it('asks the user and logs a refusal', async () => {
    const fake = setUp({ 'plugin:updater|check': (): unknown => update, 'plugin:dialog|ask': () => false });
    await runUpdateCheck();
    expect(logs(fake)).toEqual(['Checking for updates...', 'Update available: 1.2.0', 'User rejected update.']);
    expect(fake.invoked().find((c) => c.cmd === 'plugin:dialog|ask')!.args).toEqual({
      message: 'Update to 1.2.0 is available!\n\nRelease notes: Neue Wörter',
      title: 'Update Available',
      kind: 'info',
      yesButtonLabel: 'Update',
      noButtonLabel: 'Cancel',
    });
    expect(fake.invoked().some((c) => c.cmd === 'plugin:updater|download_and_install')).toBe(false);
  });

  it('downloads with progress through the channel, then exits with 0', async () => {
    const fake = setUp({
      'plugin:updater|check': () => update,
      'plugin:dialog|ask': () => true,
      'plugin:updater|download_and_install': ({ onEvent }, call) => {
        call(onEvent, { event: 'Started', data: { contentLength: 300 } });
        call(onEvent, { event: 'Progress', data: { chunkLength: 100 } });
        call(onEvent, { event: 'Progress', data: { chunkLength: 200 } });
        call(onEvent, { event: 'Finished' });
        return null;
      },
    });
    await runUpdateCheck();
    expect(logs(fake)).toEqual([
      'Checking for updates...',
      'Update available: 1.2.0',
      'User accepted update. Starting download...',
      'Download started: 300 bytes',
      'Download progress: 100 bytes',
      'Download progress: 200 bytes',
      'Download finished',
      'Download complete. Installing and exiting...',
    ]);
    const download = fake.invoked().find((c) => c.cmd === 'plugin:updater|download_and_install')!;
    expect((download.args as { rid: number }).rid).toBe(7);
    expect(fake.invoked().at(-1)).toEqual({ cmd: 'plugin:process|exit', args: { code: 0 } });
    expect(fake.bridge.unregisterCallback).toHaveBeenCalledWith((download.args as { onEvent: number }).onEvent);
  });

  it.each([
    ['the check', { 'plugin:updater|check': () => Promise.reject('manifest unreachable') }, 'manifest unreachable'],
    ['the dialog', { 'plugin:updater|check': (): unknown => update, 'plugin:dialog|ask': (): unknown => Promise.reject(new Error('no dialog')) }, 'no dialog'],
    [
      'the download',
      { 'plugin:updater|check': (): unknown => update, 'plugin:dialog|ask': (): unknown => true, 'plugin:updater|download_and_install': () => Promise.reject('signature invalid') },
      'signature invalid',
    ],
  ])('ends on a failure of %s with the error logged', async (_name, answers, text) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = setUp(answers as never);
    await expect(runUpdateCheck()).resolves.toBeUndefined();
    expect(logs(fake).at(-1)).toBe('Update check failed: ' + text);
    expect(log.mock.calls[0][0]).toBe('Failed to check for updates:');
    expect(fake.invoked().some((c) => c.cmd === 'plugin:process|exit')).toBe(false);
  });
});

describe('formatting', () => {
  it.each([
    [0, '0.0%'],
    [12.345, '12.3%'],
    [99.96, '100.0%'],
    [100, '100.0%'],
  ])('shows %d as %s', (value, text) => expect(formatPercent(value)).toBe(text));

  it.each([
    ['anna@example.test', 'AN'],
    ['x@y', 'X@'],
    ['', 'U'],
    [undefined, 'U'],
  ])('gives %s the initials %s', (email, initials) => expect(initialsOf(email)).toBe(initials));
});
