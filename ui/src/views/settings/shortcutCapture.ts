// Turns key presses into the shortcut text the native side parses: held modifiers, then the
// key. The key is named by its position (`code`), as the native side registers it, so the
// text means the key pressed on every layout.

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  getModifierState?: (key: string) => boolean;
}

// What one press does to a capture: wait for the next key, end without a change (Escape),
// refuse a key that no shortcut text can name, or give the text to store.
export type CaptureStep =
  | { kind: 'wait' }
  | { kind: 'cancel' }
  | { kind: 'refused' }
  | { kind: 'shortcut'; text: string };

// WebKitGTK reports the Super key (the Command key on Linux) as "Super" and AltGr as
// "AltGraph", where Chromium says "Meta"; a press of any of them only waits.
const modifierKeys = new Set(['Meta', 'Super', 'OS', 'Control', 'Alt', 'Shift', 'AltGraph']);

const functionKeys = new Set(Array.from({ length: 12 }, (_, i) => `F${i + 1}`));

// The key token of the stored format for a key position, or null where it has none.
export function keyToken(code: string): string | null {
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  if (letterOrDigit) return letterOrDigit[1] ?? letterOrDigit[2];
  if (code === 'Space' || code === 'Enter' || functionKeys.has(code)) return code;
  return null;
}

// One capture. WebKitGTK sets no flag while Super or AltGr is held, so the capture
// remembers both from their press to their release.
export class ShortcutCapture {
  private superHeld = false;
  private altGraphHeld = false;

  keyDown(press: KeyPress): CaptureStep {
    if (press.key === 'Super') this.superHeld = true;
    if (press.key === 'AltGraph') this.altGraphHeld = true;
    if (press.key === 'Escape' || press.code === 'Escape') return { kind: 'cancel' };
    if (modifierKeys.has(press.key)) return { kind: 'wait' };
    // AltGr is a level key on X11: what it selects is a character, not a shortcut modifier.
    if (this.altGraphHeld || press.getModifierState?.('AltGraph')) return { kind: 'refused' };
    const key = keyToken(press.code);
    if (key === null) return { kind: 'refused' };
    const parts: string[] = [];
    if (press.metaKey || this.superHeld) parts.push('Command');
    if (press.ctrlKey) parts.push('Control');
    if (press.altKey) parts.push('Alt');
    if (press.shiftKey) parts.push('Shift');
    parts.push(key);
    return { kind: 'shortcut', text: parts.join('+') };
  }

  keyUp(release: Pick<KeyPress, 'key'>): void {
    if (release.key === 'Super') this.superHeld = false;
    if (release.key === 'AltGraph') this.altGraphHeld = false;
  }

  // The window lost the keyboard: a release may never arrive.
  forgetHeldKeys(): void {
    this.superHeld = false;
    this.altGraphHeld = false;
  }
}
