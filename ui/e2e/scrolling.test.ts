import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { openPage, type Answers } from './harness';
import { admin, anonKey, knownSession, standInPath, standInPresent, useStandInSession } from './standIn';

const title = standInPresent ? 'scrolling panels of the settings window' : `skipped: no backend stand-in at ${standInPath}`;

// The settings window's size and its smallest height (src/config: 710 by 970, at least 700 by 500).
const sizes = [
  { width: 710, height: 970 },
  { width: 710, height: 500 },
];

interface Geometry {
  scrollHeight: number;
  clientHeight: number;
  scrollerTop: number;
  scrollerBottom: number;
  top: number;
  bottom: number;
  viewport: number;
}

// Scrolls the nearest scrolling box around `last` to its end and measures both.
function scrollToEnd(last: Locator): Promise<Geometry | null> {
  return last.evaluate((element) => {
    let scroller = element.parentElement;
    while (scroller && !/auto|scroll/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    if (!scroller) return null;
    scroller.scrollTop = scroller.scrollHeight;
    const box = scroller.getBoundingClientRect();
    const item = element.getBoundingClientRect();
    return {
      scrollHeight: scroller.scrollHeight,
      clientHeight: scroller.clientHeight,
      scrollerTop: box.top,
      scrollerBottom: box.bottom,
      top: item.top,
      bottom: item.bottom,
      viewport: window.innerHeight,
    };
  });
}

// The box ends inside the window and, scrolled to its end, shows `last` whole.
async function expectReachable(last: Locator, overflows: boolean) {
  const g = await scrollToEnd(last);
  expect(g, 'no scrolling box around the element').not.toBeNull();
  if (overflows) expect(g!.scrollHeight).toBeGreaterThan(g!.clientHeight);
  expect(g!.scrollerBottom).toBeLessThanOrEqual(g!.viewport);
  expect(g!.top).toBeGreaterThanOrEqual(g!.scrollerTop);
  expect(g!.bottom).toBeLessThanOrEqual(g!.scrollerBottom + 1);
}

// Sheets slide in; their place is final once their animations have ended. An animation
// that a re-render cancels (its promise rejects) is followed by the one that replaces it.
async function settled(sheet: Locator) {
  await sheet.evaluate(async (el) => {
    for (;;) {
      const running = el.getAnimations({ subtree: true }).filter((a) => a.playState !== 'finished');
      if (running.length === 0) return;
      await Promise.allSettled(running.map((a) => a.finished));
    }
  });
}

describe.skipIf(!standInPresent)(title, () => {
  const env = useStandInSession();

  async function settingsPage(answers: Answers): Promise<{ page: Page; sheet: Locator }> {
    const page = await openPage(env.browser.context, env.site.origin + '/', {
      session: await knownSession(env.backend.origin),
      // The native side answers every shortcut with a text: "Default" for the default.
      answers: { check_model_status: { resolve: true }, get_current_shortcut: { resolve: 'Default' }, ...answers },
    });
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    const sheet = page.getByRole('dialog', { name: 'Einstellungen' });
    await settled(sheet);
    return { page, sheet };
  }

  it('scrolls a history of 50 long texts to its last item', async () => {
    const history = Array.from({ length: 50 }, (_, i) => ({
      id: `h${i}`,
      text: `Eintrag ${i + 1}: ${'Sehr langer diktierter Text. '.repeat(345)}`.slice(0, 10000),
      timestamp: Date.UTC(2026, 0, 1) + i * 60000,
    }));
    const { page, sheet } = await settingsPage({ get_history: { resolve: history } });
    await sheet.getByRole('tab', { name: 'Verlauf' }).click();
    const items = sheet.getByTestId('history-item');
    await expect.poll(() => items.count()).toBe(50);
    for (const size of sizes) {
      await page.setViewportSize(size);
      await expectReachable(items.last().locator('p').last(), true);
    }
    expect(page.errors).toEqual([]);
  });

  it('scrolls 500 words and the advanced settings to their ends', async () => {
    const words = Array.from({ length: 500 }, (_, i) => `Fachwort${i + 1}`);
    // The user's list as the backend keeps it (the page checks the stored session there).
    const session = await knownSession(env.backend.origin);
    const stored = await fetch(`${env.backend.origin}/rest/v1/vocabulary`, {
      method: 'POST',
      headers: {
        apikey: anonKey,
        Authorization: `Bearer ${session.access_token}`,
        'Content-Type': 'application/json',
        Prefer: 'return=minimal',
      },
      body: JSON.stringify(words.map((word) => ({ user_id: session.user.id, word }))),
    });
    expect(stored.ok).toBe(true);
    const { page, sheet } = await settingsPage({ get_vocab: { resolve: words.join(', ') } });
    await sheet.getByText('Fachwort500', { exact: true }).waitFor();
    const vocabularyEnd = sheet.getByText('Diese Wörter werden von der KI priorisiert.', { exact: false });
    for (const size of sizes) {
      await page.setViewportSize(size);
      await expectReachable(vocabularyEnd, true);
    }
    await sheet.getByRole('tab', { name: 'Erweitert' }).click();
    const advancedEnd = sheet.getByText('Der Equalizer-Indikator zeigt', { exact: false });
    await advancedEnd.waitFor();
    for (const size of sizes) {
      await page.setViewportSize(size);
      // At the full height the panel may fit; at the smallest it cannot.
      await expectReachable(advancedEnd, size.height === 500);
    }
    expect(page.errors).toEqual([]);
  });

  it('scrolls the profile sheet to its deletion button', async () => {
    const page = await openPage(env.browser.context, env.site.origin + '/', {
      session: await knownSession(env.backend.origin),
      answers: { check_model_status: { resolve: true } },
    });
    await page.getByRole('button', { name: 'Profil' }).click();
    const sheet = page.getByRole('dialog', { name: 'Profil' });
    await sheet.getByRole('tab', { name: 'Account' }).click();
    await settled(sheet);
    const last = sheet.getByRole('button', { name: 'Konto endgültig löschen' });
    for (const size of sizes) {
      await page.setViewportSize(size);
      await expectReachable(last, size.height === 500);
    }
  });

  // A megabyte of Markdown to parse and lay out: its wait for the last paragraph alone may
  // take 30 s on a busy machine, so the test has more than the default.
  it('scrolls a legal text of 1 MB to its last paragraph', async () => {
    await admin(env.backend.origin, 'reset', {});
    const paragraph = (i: number) => `Absatz ${i}: ${'Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(4)}`;
    const count = Math.ceil(1_000_000 / paragraph(1).length);
    const text = Array.from({ length: count }, (_, i) => paragraph(i + 1)).join('\n\n');
    await admin(env.backend.origin, 'fail', { op: 'get-legal-content', mode: 'reply', body: { impressum: text }, times: 1 });
    const page = await openPage(env.browser.context, env.site.origin + '/', {
      session: await knownSession(env.backend.origin),
      answers: { check_model_status: { resolve: true } },
    });
    await page.getByRole('button', { name: 'Rechtliches' }).click();
    const sheet = page.getByRole('dialog', { name: 'Rechtliche Hinweise' });
    const last = sheet.getByText(`Absatz ${count}:`);
    await last.waitFor({ state: 'attached', timeout: 30000 });
    await settled(sheet);
    for (const size of sizes) {
      await page.setViewportSize(size);
      await expectReachable(last, true);
    }
    expect(page.errors).toEqual([]);
  }, 60000);
});
