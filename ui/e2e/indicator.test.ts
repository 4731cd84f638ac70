import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { emit, openPage, servePage, startBrowser } from './harness';

const screenshots = path.resolve(import.meta.dirname, '../../build/test-output');

let site: Awaited<ReturnType<typeof servePage>>;
let browser: Awaited<ReturnType<typeof startBrowser>>;
let page: Page;

beforeAll(async () => {
  site = await servePage(inject('pageDir'));
  browser = await startBrowser();
  mkdirSync(screenshots, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
  await site?.close();
});
afterEach(async () => {
  await page?.close();
});

async function indicatorPage() {
  const p = await openPage(browser.context, site.origin + '/recording-indicator');
  await p.setViewportSize({ width: 120, height: 56 });
  await p.getByTestId('indicator-box').waitFor();
  // The view subscribes right after its first render.
  await expect.poll(() => p.evaluate(() => (window as any).__quilloFake.listening('audio-level'))).toBe(1);
  return p;
}

const styleOf = (p: Page, testId: string) =>
  p.getByTestId(testId).first().evaluate((e) => {
    const s = getComputedStyle(e);
    const r = e.getBoundingClientRect();
    return { width: r.width, height: r.height, left: r.left, top: r.top, background: s.backgroundColor, shadow: s.boxShadow, radius: s.borderRadius, gap: s.columnGap };
  });

const barStyles = (p: Page) =>
  p.getByTestId('indicator-bar').evaluateAll((bars) =>
    bars.map((e) => {
      const r = e.getBoundingClientRect();
      return { width: r.width, height: r.height, bottom: r.bottom, opacity: getComputedStyle(e).opacity, colour: getComputedStyle(e).backgroundColor };
    }),
  );

describe('indicator window', () => {
  it('shows five red bars of 20 % in a 40 px box before any event', async () => {
    page = await indicatorPage();
    const box = await styleOf(page, 'indicator-box');
    expect(box).toMatchObject({ width: 104, height: 40, left: 8, top: 8, background: 'rgba(0, 0, 0, 0.9)', radius: '12px', gap: '3px' });
    expect(box.shadow).toContain('rgba(239, 68, 68, 0.5)');
    const bars = await barStyles(page);
    expect(bars).toHaveLength(5);
    for (const bar of bars) {
      expect(bar).toMatchObject({ width: 5, bottom: 42, opacity: '0.76', colour: 'rgb(239, 68, 68)' });
      expect(bar.height).toBeCloseTo(0.2 * 28, 1);
    }
  });

  it('grows the bars with the level and keeps payloads that are no numbers out', async () => {
    page = await indicatorPage();
    for (const bad of ['9000', null, { level: 1 }, true]) await emit(page, 'audio-level', bad);
    await emit(page, 'audio-level', 10000);
    // Full level: at least 0.85 of the 28 px inner height, after the 75 ms animation.
    await expect.poll(async () => (await barStyles(page)).every((b) => b.height >= 0.85 * 28 - 0.01 && b.height <= 28)).toBe(true);
    await page.screenshot({ path: path.join(screenshots, 'indicator-recording.png') });
  });

  it('shows the blue busy label for a translation', async () => {
    page = await indicatorPage();
    await emit(page, 'recording-mode', 'translation');
    await emit(page, 'indicator-status', 'translating');
    const label = page.getByText('Übersetzen');
    await label.waitFor();
    expect(await label.evaluate((e) => [getComputedStyle(e).color, getComputedStyle(e).fontSize, getComputedStyle(e).fontWeight])).toEqual([
      'rgb(96, 165, 250)',
      '12px',
      '500',
    ]);
    // Measured unrotated: the spinner turns.
    const spinner = await page.getByTestId('indicator-spinner').evaluate((e) => [(e as HTMLElement).offsetWidth, (e as HTMLElement).offsetHeight, getComputedStyle(e).borderTopWidth]);
    expect(spinner).toEqual([16, 16, '2px']);
    expect((await styleOf(page, 'indicator-box')).shadow).toContain('rgba(59, 130, 246, 0.5)');
    expect(await page.getByTestId('indicator-spinner').evaluate((e) => getComputedStyle(e).borderTopColor)).toBe('rgba(0, 0, 0, 0)');
    expect(await page.getByTestId('indicator-bar').count()).toBe(0);
    await page.screenshot({ path: path.join(screenshots, 'indicator-translating.png') });
  });
});
