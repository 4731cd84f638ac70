// The level bars of the indicator window, computed from the buffered microphone levels.

export const indicatorBarCount = 5;
export const levelBufferLength = indicatorBarCount * 2;
export const initialBars: number[] = Array(indicatorBarCount).fill(0.2);

// Half of the native scale already fills a bar.
export function scaleLevel(level: number): number {
  return Math.min(level / 5000, 1);
}

export function pushLevel(buffer: readonly number[], value: number): number[] {
  return [...buffer, value].slice(-levelBufferLength);
}

// Oldest values on the left; each bar jittered by a fresh random number in [0, 1).
export function barsFrom(buffer: readonly number[], random: () => number): number[] {
  const n = buffer.length;
  return Array.from({ length: indicatorBarCount }, (_, k) => {
    const value = buffer[Math.floor(((n - 1) * k) / indicatorBarCount)] + (random() - 0.5) * 0.3;
    return Math.min(1, Math.max(0.15, value));
  });
}

export function barHeightPercent(value: number): number {
  return Math.max(20, value * 100);
}

export function barOpacity(value: number): number {
  return 0.7 + 0.3 * value;
}
