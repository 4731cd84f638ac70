export interface UserStats {
  level: number;
  xp: number;
  next_level_xp: number;
  time_saved_seconds: number;
  total_words: number;
}

export const minutesPerTree = 15;

export function levelProgress(stats: UserStats): number {
  return Math.min(100, (stats.xp / stats.next_level_xp) * 100);
}

// Above an hour the saving is shown in hours with one decimal, else in whole minutes.
export function timeSaved(seconds: number): { value: string; unit: 'Stunden' | 'Minuten' } {
  const minutes = Math.floor(seconds / 60);
  if (minutes > 60) return { value: (seconds / 3600).toFixed(1), unit: 'Stunden' };
  return { value: String(minutes), unit: 'Minuten' };
}

export function nextTree(totalMinutes: number): { minutesLeft: number; percent: number } {
  const into = totalMinutes % minutesPerTree;
  return { minutesLeft: Math.max(0, minutesPerTree - Math.floor(into)), percent: (into / minutesPerTree) * 100 };
}
