// The idle line's shortcut hint, from the two native answers.

export const fallbackDefaultLabel = 'Alt+Q';

export function defaultLabelFrom(modifier: string): string {
  return modifier + '+Q';
}

export function hintFrom(storedShortcut: unknown, defaultLabel: string): string {
  if (typeof storedShortcut !== 'string') return 'Shortcut';
  return storedShortcut === 'Default' ? defaultLabel : storedShortcut;
}
