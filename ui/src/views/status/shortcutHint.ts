// The idle line's shortcut hint, from the two native answers.
import { shortcutDisplayText } from '../../lib/shortcutNames';

export const fallbackDefaultLabel = 'Alt+Q';

export function defaultLabelFrom(modifier: string): string {
  return modifier + '+Q';
}

// `inForce`: the native answer, "Default" or the combination in force in the stored format.
export function hintFrom(inForce: unknown, defaultLabel: string): string {
  if (typeof inForce !== 'string') return 'Shortcut';
  return inForce === 'Default' ? defaultLabel : shortcutDisplayText(inForce);
}
