// Turns a key press into the shortcut text the native side parses: held modifiers, then the key.

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const modifierKeys = new Set(['Meta', 'Control', 'Alt', 'Shift']);

// Null for a press of a modifier alone: the capture waits for the next key.
export function shortcutFromKeyPress(press: KeyPress): string | null {
  if (modifierKeys.has(press.key)) return null;
  const parts: string[] = [];
  if (press.metaKey) parts.push('Command');
  if (press.ctrlKey) parts.push('Control');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  parts.push(press.key.toUpperCase());
  return parts.join('+');
}
