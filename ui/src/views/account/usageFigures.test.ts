import { describe, expect, it } from 'vitest';
import { levelProgress, nextTree, timeSaved } from './usageFigures';

const stats = (xp: number, next_level_xp: number) => ({ level: 1, xp, next_level_xp, time_saved_seconds: 0, total_words: 0 });

describe('usage figures', () => {
  it.each([
    [3600, { value: '60', unit: 'Minuten' }],
    [3660, { value: '1.0', unit: 'Stunden' }],
    [59, { value: '0', unit: 'Minuten' }],
    [5400, { value: '1.5', unit: 'Stunden' }],
  ])('%i seconds saved', (seconds, expected) => {
    expect(timeSaved(seconds)).toEqual(expected);
  });

  it('caps the level bar at 100 beyond the last level', () => {
    expect(levelProgress(stats(250, 200))).toBe(100);
    expect(levelProgress(stats(50, 200))).toBe(25);
  });

  it.each([
    [30, 15, 0],
    [0, 15, 0],
    [34, 11, (4 / 15) * 100],
    [14.5, 1, (14.5 / 15) * 100],
  ])('%f minutes recorded', (minutes, left, percent) => {
    expect(nextTree(minutes)).toEqual({ minutesLeft: left, percent });
  });
});
