// Turns key presses into the shortcut text the native side parses: held modifiers, then the key.

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// WebKitGTK reports the Super key (the Command key on Linux) as "Super" and AltGr as
// "AltGraph", where Chromium says "Meta"; a press of any of them only waits.
const modifierKeys = new Set(['Meta', 'Super', 'Control', 'Alt', 'Shift', 'AltGraph']);

// One capture. WebKitGTK sets no metaKey while Super is held, so the capture remembers
// Super from its press to its release.
export class ShortcutCapture {
  private superHeld = false;

  // Null for a press of a modifier alone: the capture waits for the next key.
  keyDown(press: KeyPress): string | null {
    if (press.key === 'Super') this.superHeld = true;
    if (modifierKeys.has(press.key)) return null;
    const parts: string[] = [];
    if (press.metaKey || this.superHeld) parts.push('Command');
    if (press.ctrlKey) parts.push('Control');
    if (press.altKey) parts.push('Alt');
    if (press.shiftKey) parts.push('Shift');
    parts.push(press.key.toUpperCase());
    return parts.join('+');
  }

  keyUp(release: Pick<KeyPress, 'key'>): void {
    if (release.key === 'Super') this.superHeld = false;
  }

  // The window lost the keyboard: a release may never arrive.
  forgetHeldKeys(): void {
    this.superHeld = false;
  }
}
