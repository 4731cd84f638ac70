import { invoke } from '../../bridge';
import { shortcutDisplayText } from '../../lib/shortcutNames';

export type ShortcutAction = 'record' | 'translate';
export type IndicatorPosition = 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

export interface InputDevice {
  name: string;
  is_default: boolean;
}

export const defaultShortcut = 'Default';

// The letter of each action's default shortcut, shown next to the platform's modifier word.
export const defaultLetter: Record<ShortcutAction, string> = { record: 'Q', translate: 'W' };

// `inForce` is the native side's answer: "Default" for the action's default combination
// (also when the stored text cannot be read), else the combination in the stored format.
export function shortcutLabel(inForce: string, modifierWord: string, action: ShortcutAction): string {
  if (inForce === defaultShortcut) return `Standard (${modifierWord}+${defaultLetter[action]})`;
  return `Custom (${shortcutDisplayText(inForce)})`;
}

export const getCurrentShortcut = (action: ShortcutAction) => invoke<string>('get_current_shortcut', { action });
export const updateShortcut = (action: ShortcutAction, shortcutStr: string) =>
  invoke('update_shortcut', { action, shortcutStr });
