import { describe, expect, it } from 'vitest';
import { shortcutFromKeyPress, type KeyPress } from './shortcutCapture';

const none = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
const all = { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true };

describe('shortcutFromKeyPress', () => {
  it.each<[string, KeyPress, string | null]>([
    ['Escape is sent by name', { ...none, key: 'Escape' }, 'ESCAPE'],
    ['the space bar is sent as its key text', { ...none, key: ' ' }, ' '],
    ['Shift+1 gives the key value the layout produces', { ...none, shiftKey: true, key: '!' }, 'Shift+!'],
    ['a bare letter is upper-cased', { ...none, key: 'k' }, 'K'],
    ['Shift held with a letter', { ...none, shiftKey: true, key: 'K' }, 'Shift+K'],
    ['a named key', { ...none, ctrlKey: true, key: 'F5' }, 'Control+F5'],
    ['all four modifiers in their fixed order', { ...all, key: 'q' }, 'Command+Control+Alt+Shift+Q'],
    ['Shift alone waits', { ...none, shiftKey: true, key: 'Shift' }, null],
    ['Control alone waits', { ...none, ctrlKey: true, key: 'Control' }, null],
    ['Alt alone waits', { ...none, altKey: true, key: 'Alt' }, null],
    ['Meta alone waits, also with others held', { ...all, key: 'Meta' }, null],
  ])('%s', (_, press, expected) => {
    expect(shortcutFromKeyPress(press)).toBe(expected);
  });
});
