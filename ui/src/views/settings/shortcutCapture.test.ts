import { describe, expect, it } from 'vitest';
import { ShortcutCapture, type KeyPress } from './shortcutCapture';

type Event = KeyPress & { code: string };
const none = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
const all = { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true };

// What WebKitGTK 2.50 on X11 reports (xdotool under Xvfb): Super and AltGr set no flag,
// neither on their own press nor on the key pressed while they are held.
const gtk = {
  superDown: { ...none, key: 'Super', code: 'OSLeft' },
  superUp: { ...none, key: 'Super', code: 'OSLeft' },
  altGraph: { ...none, key: 'AltGraph', code: 'AltRight' },
  y: { ...none, key: 'y', code: 'KeyY' },
  shift: { ...none, shiftKey: true, key: 'Shift', code: 'ShiftLeft' },
  shiftY: { ...none, shiftKey: true, key: 'Y', code: 'KeyY' },
  at: { ...none, key: '@', code: 'KeyQ' },  // AltGr+Q on de
  euro: { ...none, key: '€', code: 'KeyE' },  // AltGr+E on de
  alt: { ...none, altKey: true, key: 'Alt', code: 'AltLeft' },
  altQ: { ...none, altKey: true, key: 'q', code: 'KeyQ' },
};
// What Chromium on Linux reports for Super+Y.
const chromium = {
  metaDown: { ...none, metaKey: true, key: 'Meta', code: 'MetaLeft' },
  metaY: { ...none, metaKey: true, key: 'y', code: 'KeyY' },
};

const down = (event: Event) => ['down', event] as const;
const up = (event: Event) => ['up', event] as const;
type Step = ReturnType<typeof down> | ReturnType<typeof up>;

// The texts the presses of one capture give, null for a press that only waits.
function run(steps: readonly Step[]): (string | null)[] {
  const capture = new ShortcutCapture();
  const texts: (string | null)[] = [];
  for (const [kind, event] of steps) {
    if (kind === 'down') texts.push(capture.keyDown(event));
    else capture.keyUp(event);
  }
  return texts;
}

describe('ShortcutCapture', () => {
  it.each<[string, Event, string | null]>([
    ['Escape is sent by name', { ...none, key: 'Escape', code: 'Escape' }, 'ESCAPE'],
    ['the space bar is sent as its key text', { ...none, key: ' ', code: 'Space' }, ' '],
    ['Shift+1 gives the key value the layout produces', { ...none, shiftKey: true, key: '!', code: 'Digit1' }, 'Shift+!'],
    ['a bare letter is upper-cased', { ...none, key: 'k', code: 'KeyK' }, 'K'],
    ['a named key', { ...none, ctrlKey: true, key: 'F5', code: 'F5' }, 'Control+F5'],
    ['all four modifiers in their fixed order', { ...all, key: 'q', code: 'KeyQ' }, 'Command+Control+Alt+Shift+Q'],
    ['Shift alone waits', gtk.shift, null],
    ['Control alone waits', { ...none, ctrlKey: true, key: 'Control', code: 'ControlLeft' }, null],
    ['Alt alone waits', gtk.alt, null],
    ['Meta alone waits, also with others held', { ...all, key: 'Meta', code: 'MetaLeft' }, null],
    ['Super alone waits', gtk.superDown, null],
    ['AltGr alone waits', gtk.altGraph, null],
  ])('one press: %s', (_, press, expected) => {
    expect(run([down(press)])).toEqual([expected]);
  });

  it.each<[string, Step[], (string | null)[]]>([
    ['WebKitGTK: Super held gives Command', [down(gtk.superDown), down(gtk.y)], [null, 'Command+Y']],
    [
      'WebKitGTK: Super and Shift held',
      [down(gtk.superDown), down(gtk.shift), down(gtk.shiftY)],
      [null, null, 'Command+Shift+Y'],
    ],
    ['WebKitGTK: Super repeats while held', [down(gtk.superDown), down(gtk.superDown), down(gtk.y)], [null, null, 'Command+Y']],
    ['WebKitGTK: Super released before the key', [down(gtk.superDown), up(gtk.superUp), down(gtk.y)], [null, 'Y']],
    ['WebKitGTK: AltGr+Q on de stores the key value', [down(gtk.altGraph), down(gtk.at)], [null, '@']],
    ['WebKitGTK: AltGr+E on de, upper-cased as it is', [down(gtk.altGraph), down(gtk.euro)], [null, '€']],
    ['WebKitGTK: Alt+Q', [down(gtk.alt), down(gtk.altQ)], [null, 'Alt+Q']],
    ['Chromium: Meta+Y', [down(chromium.metaDown), down(chromium.metaY)], [null, 'Command+Y']],
  ])('%s', (_, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });

  it('forgets a held Super when the window loses the keyboard', () => {
    const capture = new ShortcutCapture();
    expect(capture.keyDown(gtk.superDown)).toBeNull();
    capture.forgetHeldKeys();
    expect(capture.keyDown(gtk.y)).toBe('Y');
  });
});
