import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { RecordingStatusPanel } from './RecordingStatusPanel';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge';

type Answers = Record<string, () => Promise<unknown>>;

function setUp(answers: Answers) {
  return installFakeBridge((cmd) => (answers[cmd] ?? (() => Promise.resolve(null)))());
}

const flush = () => act(async () => {});

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

describe('shortcut hint', () => {
  it.each<[string, Answers, string]>([
    ['the stored default', { get_platform_modifier_label: async () => 'Option', get_current_shortcut: async () => 'Default' }, 'Drücke Option+Q zum Starten'],
    ['a shortcut in force', { get_platform_modifier_label: async () => 'Option', get_current_shortcut: async () => 'Control+Shift+K' }, 'Drücke Ctrl+Shift+K zum Starten'],
    ['Command and Option as Linux names them', { get_platform_modifier_label: async () => 'Alt', get_current_shortcut: async () => 'Command+Option+Z' }, 'Drücke Super+Alt+Z zum Starten'],
    ['a failing modifier query', { get_platform_modifier_label: () => Promise.reject('x'), get_current_shortcut: async () => 'Default' }, 'Drücke Alt+Q zum Starten'],
    ['a failing shortcut query', { get_platform_modifier_label: async () => 'Alt', get_current_shortcut: () => Promise.reject('x') }, 'Drücke Shortcut zum Starten'],
  ])('with %s', async (_name, answers, line) => {
    setUp(answers);
    render(<RecordingStatusPanel />);
    expect(screen.getByText('Drücke Loading... zum Starten')).toBeTruthy();
    await flush();
    expect(screen.getByText(line)).toBeTruthy();
  });

  it('is read again on window focus and on shortcut-updated', async () => {
    let stored = 'Default';
    const fake = setUp({ get_platform_modifier_label: async () => 'Alt', get_current_shortcut: async () => stored });
    render(<RecordingStatusPanel />);
    await flush();
    stored = 'Alt+K';
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(screen.getByText('Drücke Alt+K zum Starten')).toBeTruthy();
    stored = 'Default';
    await act(async () => window.dispatchEvent(new Event('shortcut-updated')));
    expect(screen.getByText('Drücke Alt+Q zum Starten')).toBeTruthy();
    expect(fake.invoked().filter((c) => c.cmd === 'get_current_shortcut')).toHaveLength(3);
  });
});

describe('the dictation events', () => {
  it('run the panel through a dictation and back to idle after 3 s', async () => {
    const fake = setUp({ get_platform_modifier_label: async () => 'Alt', get_current_shortcut: async () => 'Default' });
    render(<RecordingStatusPanel />);
    await flush();
    const heading = () => screen.getByRole('heading').textContent;

    act(() => fake.emit('recording-started', null));
    expect(heading()).toBe('Höre zu...');
    act(() => fake.emit('recording-finished', 32000));
    expect(heading()).toBe('Veredele Text...');
    act(() => fake.emit('transcription-success', '<b>Hallo</b> Welt'));
    expect(heading()).toBe('Fertig');
    expect(screen.getByText('Text eingefügt')).toBeTruthy();
    // Shown as text: no element is made from the transcript.
    expect(screen.getByTestId('newest-text').textContent).toBe('"<b>Hallo</b> Welt"');
    expect(screen.getByTestId('newest-text').querySelector('b')).toBeNull();

    act(() => vi.advanceTimersByTime(2999));
    expect(heading()).toBe('Fertig');
    act(() => vi.advanceTimersByTime(1));
    expect(heading()).toBe('Bereit');
  });

  it('keeps a recording that started within the 3 s', async () => {
    const fake = setUp({});
    render(<RecordingStatusPanel />);
    await flush();
    act(() => fake.emit('transcription-success', 'eins'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => fake.emit('recording-started', null));
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.getByRole('heading').textContent).toBe('Höre zu...');
  });

  it('shows errors with their message', async () => {
    const fake = setUp({});
    render(<RecordingStatusPanel />);
    await flush();
    act(() => fake.emit('injection-error', 'no window'));
    expect(screen.getByRole('heading').textContent).toBe('Fehler');
    expect(screen.getByText('Injection failed: no window')).toBeTruthy();
  });

  it('removes its six listeners when removed', async () => {
    const fake = setUp({});
    const { unmount } = render(<RecordingStatusPanel />);
    await flush();
    expect(fake.listening('transcription-success')).toBe(1);
    unmount();
    await flush();
    for (const e of ['recording-started', 'recording-finished', 'transcription-started', 'transcription-success', 'transcription-error', 'injection-error'])
      expect(fake.listening(e)).toBe(0);
  });
});
