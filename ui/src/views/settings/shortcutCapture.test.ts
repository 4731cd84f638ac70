import { describe, expect, it } from 'vitest';
import { ShortcutCapture, type CaptureStep, type KeyPress } from './shortcutCapture';

const none = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
const all = { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true };
const press = (key: string, code: string, flags: Partial<KeyPress> = {}): KeyPress => ({ ...none, key, code, ...flags });

// What WebKitGTK 2.50 on X11 reports (xdotool under Xvfb): Super and AltGr set no flag,
// neither on their own press nor on the key pressed while they are held.
const gtk = {
  superKey: press('Super', 'OSLeft'),
  altGraph: press('AltGraph', 'AltRight'),
  shift: press('Shift', 'ShiftLeft', { shiftKey: true }),
  alt: press('Alt', 'AltLeft', { altKey: true }),
};
// What Chromium on Linux reports for Super+Y.
const chromium = { metaDown: press('Meta', 'MetaLeft', { metaKey: true }), metaY: press('y', 'KeyY', { metaKey: true }) };

const wait: CaptureStep = { kind: 'wait' };
const refused: CaptureStep = { kind: 'refused' };
const cancel: CaptureStep = { kind: 'cancel' };
const text = (t: string): CaptureStep => ({ kind: 'shortcut', text: t });

const down = (event: KeyPress) => ['down', event] as const;
const up = (event: KeyPress) => ['up', event] as const;
type Step = ReturnType<typeof down> | ReturnType<typeof up>;

// What the presses of one capture give.
function run(steps: readonly Step[]): CaptureStep[] {
  const capture = new ShortcutCapture();
  const results: CaptureStep[] = [];
  for (const [kind, event] of steps) {
    if (kind === 'down') results.push(capture.keyDown(event));
    else capture.keyUp(event);
  }
  return results;
}

describe('ShortcutCapture', () => {
  // The key comes from the position pressed: what the layout puts there does not matter.
  it.each<[string, KeyPress, CaptureStep]>([
    ['us: a bare letter', press('k', 'KeyK'), text('K')],
    ['us: Shift+Alt+1 gives the digit, not "!"', press('!', 'Digit1', { shiftKey: true, altKey: true }), text('Alt+Shift+1')],
    ['de: the key labelled Y is the position of Z', press('y', 'KeyZ', { ctrlKey: true }), text('Control+Z')],
    ['fr: the key labelled A is the position of Q', press('a', 'KeyQ', { altKey: true }), text('Alt+Q')],
    ['fr: Shift with the key of 1 (unshifted "&")', press('1', 'Digit1', { shiftKey: true }), text('Shift+1')],
    ['ru: Alt with the key of Й', press('й', 'KeyQ', { altKey: true }), text('Alt+Q')],
    ['ru: Shift+Alt with the key of К', press('К', 'KeyR', { altKey: true, shiftKey: true }), text('Alt+Shift+R')],
    ['the space bar by name', press(' ', 'Space'), text('Space')],
    ['Enter by name', press('Enter', 'Enter', { ctrlKey: true }), text('Control+Enter')],
    ['a function key', press('F12', 'F12', { ctrlKey: true }), text('Control+F12')],
    ['all four modifiers in their fixed order', press('q', 'KeyQ', all), text('Command+Control+Alt+Shift+Q')],
    ['Escape ends the capture', press('Escape', 'Escape'), cancel],
    ['Escape with a modifier ends it too', press('Escape', 'Escape', { altKey: true }), cancel],
    ['punctuation is refused', press('.', 'Period', { altKey: true }), refused],
    ['an arrow is refused', press('ArrowUp', 'ArrowUp', { ctrlKey: true }), refused],
    ['the keypad Enter is refused', press('Enter', 'NumpadEnter'), refused],
    ['a keypad digit is refused', press('1', 'Numpad1', { altKey: true }), refused],
    ['F13 is refused', press('F13', 'F13'), refused],
    ['Tab is refused', press('Tab', 'Tab', { altKey: true }), refused],
    ['a press the browser flags as AltGr is refused', { ...press('@', 'KeyQ'), getModifierState: (k) => k === 'AltGraph' }, refused],
    ['Shift alone waits', gtk.shift, wait],
    ['Control alone waits', press('Control', 'ControlLeft', { ctrlKey: true }), wait],
    ['Alt alone waits', gtk.alt, wait],
    ['Meta alone waits, also with others held', press('Meta', 'MetaLeft', all), wait],
    ['Super alone waits', gtk.superKey, wait],
    ['AltGr alone waits', gtk.altGraph, wait],
  ])('one press: %s', (_, event, expected) => {
    expect(run([down(event)])).toEqual([expected]);
  });

  it.each<[string, Step[], CaptureStep[]]>([
    ['WebKitGTK: Super held gives Command', [down(gtk.superKey), down(press('y', 'KeyY'))], [wait, text('Command+Y')]],
    [
      'WebKitGTK: Super and Shift held',
      [down(gtk.superKey), down(gtk.shift), down(press('Y', 'KeyY', { shiftKey: true }))],
      [wait, wait, text('Command+Shift+Y')],
    ],
    ['WebKitGTK: Super released before the key', [down(gtk.superKey), up(gtk.superKey), down(press('y', 'KeyY'))], [wait, text('Y')]],
    ['WebKitGTK: AltGr+Q on de is refused', [down(gtk.altGraph), down(press('@', 'KeyQ'))], [wait, refused]],
    [
      'WebKitGTK: AltGr released, then a key is taken',
      [down(gtk.altGraph), down(press('@', 'KeyQ')), up(gtk.altGraph), down(press('q', 'KeyQ', { altKey: true }))],
      [wait, refused, text('Alt+Q')],
    ],
    ['Chromium: Meta+Y', [down(chromium.metaDown), down(chromium.metaY)], [wait, text('Command+Y')]],
  ])('%s', (_, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });

  it('forgets a held Super and AltGr when the window loses the keyboard', () => {
    const capture = new ShortcutCapture();
    capture.keyDown(gtk.superKey);
    capture.keyDown(gtk.altGraph);
    capture.forgetHeldKeys();
    expect(capture.keyDown(press('y', 'KeyY'))).toEqual(text('Y'));
  });
});
