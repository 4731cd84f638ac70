// A shortcut text as Linux keyboards name its keys: the stored format says "Command" and
// "Option" where the keys here read Super and Alt.
const names: Record<string, string> = {
  COMMAND: 'Super',
  CMD: 'Super',
  META: 'Super',
  SUPER: 'Super',
  CONTROL: 'Ctrl',
  CTRL: 'Ctrl',
  ALT: 'Alt',
  OPTION: 'Alt',
  SHIFT: 'Shift',
};

export function shortcutDisplayText(text: string): string {
  return text
    .split('+')
    .map((token) => names[token.toUpperCase()] ?? token)
    .join('+');
}
