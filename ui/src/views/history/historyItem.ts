import { invoke } from '../../bridge';

export interface HistoryItem {
  id: string;
  text: string;
  timestamp: number;
  duration_ms: number;
  word_count: number;
}

export const copyMarkMs = 2000;
export const reloadAfterSuccessMs = 500;

// Drops entries a view could not show, so that one bad item cannot blank the list.
export async function loadHistory(): Promise<HistoryItem[]> {
  const answer = await invoke<unknown>('get_history');
  if (!Array.isArray(answer)) throw new Error('history is not a list');
  return answer.filter(
    (item): item is HistoryItem =>
      typeof item === 'object' && item !== null && typeof item.id === 'string' && typeof item.text === 'string',
  );
}

// Resolves false, after logging, when the native side refused the edit.
export async function saveHistoryText(id: string, newText: string): Promise<boolean> {
  try {
    await invoke('update_history_item', { id, newText });
    return true;
  } catch (error) {
    console.error('Failed to update history item', error);
    return false;
  }
}

// After a refused edit: the item shows its old text again, unless something else (a later
// edit, a reload) has replaced the edited text meanwhile.
export function withEditUndone(item: HistoryItem, id: string, edited: string, old: string): HistoryItem {
  return item.id === id && item.text === edited ? { ...item, text: old } : item;
}

export async function copyText(text: string): Promise<boolean> {
  try {
    await invoke('copy_to_clipboard', { text });
    return true;
  } catch (error) {
    console.error('Failed to copy to clipboard', error);
    return false;
  }
}

export function formatTimestamp(timestamp: number): string {
  return new Date(timestamp).toLocaleString();
}
