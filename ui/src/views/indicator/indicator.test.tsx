import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { barHeightPercent, barOpacity, barsFrom, pushLevel, scaleLevel } from './indicatorBars';
import { RecordingIndicator } from './RecordingIndicator';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge';

const sequence = (...values: number[]) => {
  let i = 0;
  return () => values[i++ % values.length];
};

describe('bar computation', () => {
  it.each([
    [0, 0],
    [2500, 0.5],
    [5000, 1],
    [10000, 1],
  ])('scales level %d to %d', (level, value) => expect(scaleLevel(level)).toBe(value));

  it('keeps the ten newest values, oldest first', () => {
    let buffer: number[] = [];
    for (let i = 0; i < 12; i++) buffer = pushLevel(buffer, i);
    expect(buffer).toEqual([2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  });

  it.each<[string, number[], () => number, number[]]>([
    ['a full buffer shows positions 0, 1, 3, 5, 7', [0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1], () => 0.5, [0.2, 0.3, 0.5, 0.7, 0.9]],
    ['one value fills every bar', [0.6], () => 0.5, [0.6, 0.6, 0.6, 0.6, 0.6]],
    ['silence stays at the floor whatever the jitter', [0, 0, 0], sequence(0, 0.99, 0.5), [0.15, 0.15, 0.15, 0.15, 0.15]],
    ['loud levels stay between 0.85 and 1', [1, 1, 1, 1], sequence(0, 0.999, 0.5, 0.2, 0.8), [0.85, 1, 1, 0.91, 1]],
    ['the jitter moves each bar by (r - 0.5) * 0.3', [0.5, 0.5], sequence(0.9, 0.1, 0.5, 0.6, 0.4), [0.62, 0.38, 0.5, 0.53, 0.47]],
  ])('%s', (_name, buffer, random, bars) => {
    barsFrom(buffer, random).forEach((v, k) => expect(v).toBeCloseTo(bars[k], 10));
  });

  it.each([
    [0.15, 20, 0.745],
    [0.2, 20, 0.76],
    [0.5, 50, 0.85],
    [1, 100, 1],
  ])('a bar of value %d is %d %% high at opacity %d', (value, height, opacity) => {
    expect(barHeightPercent(value)).toBe(height);
    expect(barOpacity(value)).toBeCloseTo(opacity, 10);
  });
});

describe('indicator view', () => {
  afterEach(() => {
    cleanup();
    removeFakeBridge();
  });

  const heights = () => screen.getAllByTestId('indicator-bar').map((b) => b.style.height);

  it('follows levels while recording and ignores the rest', async () => {
    const fake = installFakeBridge();
    render(<RecordingIndicator random={() => 0.5} />);
    await act(async () => {});
    expect(heights()).toEqual(Array(5).fill('20%'));
    for (const bad of ['5000', null, Number.NaN, Infinity, { level: 1 }]) act(() => fake.emit('audio-level', bad));
    expect(heights()).toEqual(Array(5).fill('20%'));
    act(() => fake.emit('audio-level', 4000));
    expect(heights()).toEqual(Array(5).fill('80%'));
    act(() => fake.emit('indicator-status', 'optimizing'));
    expect(screen.getByText('Optimieren')).toBeTruthy();
    act(() => fake.emit('audio-level', 0));
    act(() => fake.emit('indicator-status', 'recording'));
    // The level after the stop never reached the buffer.
    expect(heights()).toEqual(Array(5).fill('80%'));
  });

  it.each([
    ['standard', 'optimizing', 'Optimieren', 'text-red-400', 'bg-red-500'],
    ['translation', 'translating', 'Übersetzen', 'text-blue-400', 'bg-blue-500'],
  ])('in %s mode shows %s as "%s" and colours its bars', async (mode, status, label, busy, bar) => {
    const fake = installFakeBridge();
    render(<RecordingIndicator />);
    await act(async () => {});
    act(() => fake.emit('recording-mode', mode));
    expect(screen.getAllByTestId('indicator-bar')[0].className).toContain(bar);
    act(() => fake.emit('indicator-status', status));
    expect(screen.getByText(label).className).toContain(busy);
    expect(screen.queryAllByTestId('indicator-bar')).toHaveLength(0);
  });

  it('freezes the bars in an unknown status', async () => {
    const fake = installFakeBridge();
    render(<RecordingIndicator random={() => 0.5} />);
    await act(async () => {});
    act(() => fake.emit('indicator-status', 'paused'));
    act(() => fake.emit('audio-level', 5000));
    expect(heights()).toEqual(Array(5).fill('20%'));
  });
});
