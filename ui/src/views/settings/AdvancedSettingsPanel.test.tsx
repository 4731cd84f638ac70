import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { AdvancedSettingsPanel } from './AdvancedSettingsPanel';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge';

type Handler = (args: Record<string, unknown>) => unknown;
const flush = () => act(async () => {});

function setUp(overrides: Record<string, Handler> = {}) {
  const stored: Record<string, string> = { record: 'Default', translate: 'Control+Shift+T' };
  const handlers: Record<string, Handler> = {
    get_indicator_position: () => 'bottom-right',
    get_input_devices: () => [
      { name: 'USB Mic', is_default: false },
      { name: 'Built-in', is_default: true },
    ],
    get_selected_input_device: () => 'USB Mic',
    get_platform_modifier_label: () => 'Option',
    get_current_shortcut: (a) => stored[a.action as string],
    update_shortcut: (a) => {
      stored[a.action as string] = a.shortcutStr as string;
      return null;
    },
    set_indicator_position: () => null,
    ...overrides,
  };
  return installFakeBridge(async (cmd, args) => {
    const handler = handlers[cmd];
    if (!handler) throw `unexpected ${cmd}`;
    return handler((args ?? {}) as Record<string, unknown>);
  });
}

const card = (action: string) => within(screen.getByTestId(`shortcut-${action}`));
const isFilled = (el: HTMLElement) => el.className.includes('bg-primary ');
const key = (init: KeyboardEventInit) => act(async () => fireEvent.keyDown(window, init));
const keyUp = (init: KeyboardEventInit) => act(async () => fireEvent.keyUp(window, init));

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('advanced settings panel', () => {
  it('shows the loaded shortcuts with the answered modifier word', async () => {
    setUp();
    render(<AdvancedSettingsPanel />);
    expect(card('record').getByText('Aktuell: Loading...')).toBeTruthy();
    expect(isFilled(card('record').getByText('Standard (Alt+Q)'))).toBe(false);
    expect(isFilled(card('record').getByText('Eigener Shortcut'))).toBe(false);
    await flush();
    expect(card('record').getByText('Aktuell: Standard (Option+Q)')).toBeTruthy();
    expect(isFilled(card('record').getByText('Standard (Option+Q)'))).toBe(true);
    expect(card('translate').getByText('Aktuell: Custom (Ctrl+Shift+T)')).toBeTruthy();
    expect(isFilled(card('translate').getByText('Eigener Shortcut'))).toBe(true);
    expect(isFilled(card('translate').getByText('Standard (Option+W)'))).toBe(false);
  });

  it('keeps "Alt" when the modifier word cannot be read', async () => {
    setUp({
      get_platform_modifier_label: () => {
        throw 'no';
      },
    });
    render(<AdvancedSettingsPanel />);
    await flush();
    expect(card('record').getByText('Aktuell: Standard (Alt+Q)')).toBeTruthy();
  });

  it('captures Shift+K after a lone Shift, stores it and announces the change', async () => {
    const fake = setUp();
    const announced = vi.fn();
    window.addEventListener('shortcut-updated', announced);
    render(<AdvancedSettingsPanel />);
    await flush();
    fireEvent.click(card('record').getByText('Eigener Shortcut'));
    const capture = card('record').getByText('Taste drücken...');
    expect(capture.className).toContain('bg-destructive');
    await key({ key: 'Shift', code: 'ShiftLeft', shiftKey: true });
    expect(fake.invoked().some((c) => c.cmd === 'update_shortcut')).toBe(false);
    await key({ key: 'K', code: 'KeyK', shiftKey: true });
    expect(fake.invoked()).toContainEqual({ cmd: 'update_shortcut', args: { action: 'record', shortcutStr: 'Shift+K' } });
    expect(card('record').getByText('Aktuell: Custom (Shift+K)')).toBeTruthy();
    expect(card('record').getByText('Eigener Shortcut')).toBeTruthy();
    expect(announced).toHaveBeenCalledTimes(1);
    window.removeEventListener('shortcut-updated', announced);
  });

  it('takes Super from its press to its release, as WebKitGTK reports it', async () => {
    const fake = setUp();
    render(<AdvancedSettingsPanel />);
    await flush();
    const sent = () => fake.invoked().filter((c) => c.cmd === 'update_shortcut');
    fireEvent.click(card('record').getByText('Eigener Shortcut'));
    await key({ key: 'Super', code: 'OSLeft' });
    expect(sent()).toEqual([]);
    expect(card('record').getByText('Taste drücken...')).toBeTruthy();
    await key({ key: 'y', code: 'KeyY' });
    expect(sent()).toEqual([{ cmd: 'update_shortcut', args: { action: 'record', shortcutStr: 'Command+Y' } }]);

    // Released, or lost with the window's focus: the next capture has no Super.
    fireEvent.click(card('translate').getByText('Eigener Shortcut'));
    await key({ key: 'Super', code: 'OSLeft' });
    await keyUp({ key: 'Super', code: 'OSLeft' });
    await key({ key: 'y', code: 'KeyY' });
    fireEvent.click(card('record').getByText('Eigener Shortcut'));
    await key({ key: 'Super', code: 'OSLeft' });
    await act(async () => fireEvent.blur(window));
    await key({ key: 'k', code: 'KeyK' });
    expect(sent().slice(1)).toEqual([
      { cmd: 'update_shortcut', args: { action: 'translate', shortcutStr: 'Y' } },
      { cmd: 'update_shortcut', args: { action: 'record', shortcutStr: 'K' } },
    ]);
  });

  it('refuses a key no shortcut can name with a message, keeps waiting, and ends on Escape', async () => {
    const fake = setUp();
    render(<AdvancedSettingsPanel />);
    await flush();
    const sent = () => fake.invoked().filter((c) => c.cmd === 'update_shortcut');
    fireEvent.click(card('record').getByText('Eigener Shortcut'));
    fireEvent.click(card('translate').getByText('Eigener Shortcut'));
    expect(card('record').queryByText('Taste drücken...')).toBeNull();
    // A custom shortcut keeps its capture button filled while capturing.
    expect(isFilled(card('translate').getByText('Taste drücken...'))).toBe(true);
    // AltGr+Q on de, then a punctuation key: refused, the target stays.
    await key({ key: 'AltGraph', code: 'AltRight' });
    await key({ key: '@', code: 'KeyQ' });
    expect(card('translate').getByRole('alert').textContent).toContain('geht nicht als Shortcut');
    await keyUp({ key: 'AltGraph', code: 'AltRight' });
    await key({ key: ',', code: 'Comma', altKey: true });
    expect(sent()).toEqual([]);
    expect(card('translate').getByText('Taste drücken...')).toBeTruthy();
    expect(card('translate').getByText('Aktuell: Custom (Ctrl+Shift+T)')).toBeTruthy();
    // Escape: no change, no message.
    await key({ key: 'Escape', code: 'Escape' });
    expect(sent()).toEqual([]);
    expect(card('translate').queryByText('Taste drücken...')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    // The next capture starts without the message and takes the space bar by name.
    fireEvent.click(card('record').getByText('Eigener Shortcut'));
    await key({ key: '.', code: 'Period' });
    expect(card('record').getByRole('alert')).toBeTruthy();
    await key({ key: ' ', code: 'Space', ctrlKey: true });
    expect(sent()).toEqual([{ cmd: 'update_shortcut', args: { action: 'record', shortcutStr: 'Control+Space' } }]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(card('record').getByText('Aktuell: Custom (Ctrl+Space)')).toBeTruthy();
  });

  it.each<[string, string, string]>([
    ['a text the parser could not read', 'Default', 'Aktuell: Standard (Option+Q)'],
    ['Command and Option in the stored format', 'Command+Alt+Z', 'Aktuell: Custom (Super+Alt+Z)'],
  ])('shows what the native side says is in force: %s', async (_, answer, shown) => {
    setUp({ get_current_shortcut: () => answer });
    render(<AdvancedSettingsPanel />);
    await flush();
    expect(card('record').getByText(shown)).toBeTruthy();
  });

  it('ends a capture without a change when its button is pressed again', async () => {
    const fake = setUp();
    render(<AdvancedSettingsPanel />);
    await flush();
    fireEvent.click(card('record').getByText('Eigener Shortcut'));
    fireEvent.click(card('record').getByText('Taste drücken...'));
    await key({ key: 'k' });
    expect(fake.invoked().some((c) => c.cmd === 'update_shortcut')).toBe(false);
  });

  it('after a refused update shows the shortcut in force and announces it', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stored: Record<string, string> = { record: 'Default', translate: 'Control+Shift+T' };
    // A full disk: the text is in force for this run, its save is refused.
    const fake = setUp({
      get_current_shortcut: (a) => stored[a.action as string],
      update_shortcut: (a) => {
        stored[a.action as string] = a.shortcutStr as string;
        throw 'No space left on device';
      },
    });
    const announced = vi.fn();
    window.addEventListener('shortcut-updated', announced);
    render(<AdvancedSettingsPanel />);
    await flush();
    await act(async () => fireEvent.click(card('translate').getByText('Standard (Option+W)')));
    expect(fake.invoked()).toContainEqual({ cmd: 'update_shortcut', args: { action: 'translate', shortcutStr: 'Default' } });
    expect(errors).toHaveBeenCalledWith('Failed to update shortcut:', 'No space left on device');
    expect(card('translate').getByText('Aktuell: Standard (Option+W)')).toBeTruthy();
    fireEvent.click(card('record').getByText('Eigener Shortcut'));
    await key({ key: 'k', code: 'KeyK', ctrlKey: true });
    expect(card('record').getByText('Aktuell: Custom (Ctrl+K)')).toBeTruthy();
    expect(announced).toHaveBeenCalledTimes(2);
    window.removeEventListener('shortcut-updated', announced);
  });

  it('skips the translation label when the dictation label fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = setUp({
      get_current_shortcut: () => {
        throw 'broken';
      },
    });
    render(<AdvancedSettingsPanel />);
    await flush();
    expect(errors).toHaveBeenCalledWith('Failed to load shortcuts:', 'broken');
    expect(fake.invoked().filter((c) => c.cmd === 'get_current_shortcut')).toEqual([
      { cmd: 'get_current_shortcut', args: { action: 'record' } },
    ]);
    expect(card('translate').getByText('Aktuell: Loading...')).toBeTruthy();
  });

  // The native side as it answers a save: stored, refused by the store but in force for this
  // run (a full disk), or refused outright (a value it does not take).
  type Outcome = 'stored' | 'in force, not stored' | 'refused';
  function settingsSide(first: { position: string; device: string }) {
    const inForce = { ...first };
    let outcome: Outcome = 'stored';
    const save = (key: 'position' | 'device') => (a: Record<string, unknown>) => {
      if (outcome !== 'refused') inForce[key] = a[key] as string;
      if (outcome !== 'stored') throw outcome === 'refused' ? 'invalid value' : 'No space left on device';
      return null;
    };
    return {
      set: (next: Outcome) => (outcome = next),
      handlers: {
        get_indicator_position: () => inForce.position,
        set_indicator_position: save('position'),
        get_selected_input_device: () => inForce.device,
        set_input_device: save('device'),
      },
    };
  }

  it.each<[Outcome, string]>([
    ['stored', '↖ Oben Links'],
    ['in force, not stored', '↖ Oben Links'],
    ['refused', '↘ Unten Rechts'],
  ])('marks the position in force when a save is %s', async (outcome, marked) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const side = settingsSide({ position: 'bottom-right', device: 'USB Mic' });
    const fake = setUp(side.handlers);
    render(<AdvancedSettingsPanel />);
    await flush();
    expect(isFilled(screen.getByText('↘ Unten Rechts'))).toBe(true);
    side.set(outcome);
    await act(async () => fireEvent.click(screen.getByText('↖ Oben Links')));
    expect(fake.invoked()).toContainEqual({ cmd: 'set_indicator_position', args: { position: 'top-left' } });
    for (const p of ['↖ Oben Links', '↗ Oben Rechts', '↙ Unten Links', '↘ Unten Rechts']) {
      expect(isFilled(screen.getByText(p))).toBe(p === marked);
    }
    if (outcome !== 'stored') expect(errors).toHaveBeenCalledWith('Failed to update indicator position:', expect.any(String));
  });

  it.each<[Outcome, string]>([
    ['stored', 'Built-in (Aktuell)'],
    ['in force, not stored', 'Built-in (Aktuell)'],
    ['refused', 'USB Mic'],
  ])('shows the input device in force when a save is %s', async (outcome, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // The open list scrolls its chosen item into view, which jsdom does not draw.
    Element.prototype.scrollIntoView = () => {};
    const side = settingsSide({ position: 'bottom-right', device: 'USB Mic' });
    const fake = setUp(side.handlers);
    render(<AdvancedSettingsPanel />);
    await flush();
    const field = screen.getByRole('combobox', { name: 'Mikrofon' });
    expect(field.textContent).toBe('USB Mic');
    side.set(outcome);
    await act(async () => fireEvent.click(field));
    await act(async () => fireEvent.click(screen.getByRole('option', { name: 'Built-in (Aktuell)' })));
    expect(fake.invoked()).toContainEqual({ cmd: 'set_input_device', args: { device: 'Built-in' } });
    expect(screen.getByRole('combobox', { name: 'Mikrofon' }).textContent).toBe(shown);
  });

  it('shows "top-left" when the position cannot be read', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    setUp({
      get_indicator_position: () => {
        throw 'gone';
      },
    });
    render(<AdvancedSettingsPanel />);
    await flush();
    expect(errors).toHaveBeenCalledWith('Failed to load indicator position:', 'gone');
    expect(isFilled(screen.getByText('↖ Oben Links'))).toBe(true);
  });

  it('disables the refresh button while devices load and ends loading after a failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let release!: () => void;
    setUp({
      get_input_devices: () => new Promise((resolve) => (release = () => resolve([]))),
      get_selected_input_device: () => {
        throw 'no device';
      },
    });
    render(<AdvancedSettingsPanel />);
    await flush();
    const refresh = screen.getByRole('button', { name: 'Geräte neu laden' }) as HTMLButtonElement;
    expect(refresh.disabled).toBe(true);
    expect(refresh.querySelector('svg')!.getAttribute('class')).toContain('animate-spin');
    await act(async () => release());
    expect(errors).toHaveBeenCalledWith('Failed to load input devices:', 'no device');
    expect(refresh.disabled).toBe(false);
  });
});
