import { describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { calls, openPage } from './harness';
import { admin, standInPath, standInPresent, useStandInSession } from './standIn';

const placeholder = "Wort hinzufügen (z.B. 'CloudWiFi')";
const title = standInPresent ? 'vocabulary against the backend stand-in' : `skipped: no backend stand-in at ${standInPath}`;

describe.skipIf(!standInPresent)(title, () => {
  const env = useStandInSession();

  async function signedIn(email: string) {
    const session = await (await fetch(env.backend.origin + '/__admin/session', { method: 'POST', body: JSON.stringify({ email }) })).json();
    const history = [{ id: 'h1', text: 'Wir nutzen den Server', timestamp: Date.now(), duration_ms: 1000, word_count: 4 }];
    const page = await openPage(env.browser.context, env.site.origin + '/', {
      session,
      answers: { check_model_status: { resolve: true }, get_history: { resolve: history } },
    });
    return { page, token: session.access_token as string, userId: session.user.id as string };
  }

  // Holds the page's vocabulary requests of one method until the test lets them through.
  async function hold(page: Page, method: string) {
    const held: Route[] = [];
    await page.route(
      (url) => url.pathname === '/rest/v1/vocabulary',
      (route) => {
        if (route.request().method() === method) held.push(route);
        else void route.fallback();
      },
    );
    return {
      count: () => held.length,
      release: async () => {
        for (const route of held.splice(0)) await route.fallback();
      },
    };
  }

  async function seed(token: string, userId: string, words: string[]) {
    for (const word of words) {
      const response = await fetch(`${env.backend.origin}/rest/v1/vocabulary`, {
        method: 'POST',
        headers: { authorization: `Bearer ${token}`, apikey: 'x', 'content-type': 'application/json' },
        body: JSON.stringify({ user_id: userId, word }),
      });
      expect(response.status).toBe(201);
    }
  }

  const splitMirror = (mirror: unknown) => String(mirror ?? '').split(', ');
  const mirrors = async (page: Page) =>
    (await calls(page)).filter((c) => c.cmd === 'save_vocab').map((c) => c.args.vocab);

  async function storedWords(token: string) {
    const response = await fetch(`${env.backend.origin}/rest/v1/vocabulary?select=word`, {
      headers: { authorization: `Bearer ${token}`, apikey: 'x' },
    });
    return ((await response.json()) as { word: string }[]).map((r) => r.word);
  }

  it('adds and removes words in the backend and mirrors them natively', async () => {
    const { page, token } = await signedIn('vokabel@example.test');
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    await page.getByText('Noch keine Wörter hinzugefügt.').waitFor();
    const field = page.getByPlaceholder("Wort hinzufügen (z.B. 'CloudWiFi')");
    await field.fill(' CloudWiFi ');
    await field.press('Enter');
    await page.getByText('CloudWiFi', { exact: true }).waitFor();
    await field.fill('Kubernetes');
    await page.getByRole('button', { name: 'Hinzufügen' }).click();
    await expect.poll(() => mirrors(page)).toContain('CloudWiFi, Kubernetes');
    expect(await storedWords(token)).toEqual(['CloudWiFi', 'Kubernetes']);

    await page.getByRole('button', { name: 'CloudWiFi entfernen' }).click();
    await expect.poll(() => mirrors(page)).toContain('Kubernetes');
    expect(await storedWords(token)).toEqual(['Kubernetes']);
  });

  it('learns the words a history correction added, skipping those already stored', async () => {
    const { page, token } = await signedIn('lernen@example.test');
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    const field = page.getByPlaceholder("Wort hinzufügen (z.B. 'CloudWiFi')");
    await field.fill('kubernetes');
    await field.press('Enter');
    await expect.poll(() => storedWords(token)).toEqual(['kubernetes']);

    await page.getByRole('tab', { name: 'Verlauf' }).click();
    await page.getByRole('button', { name: 'Bearbeiten' }).click();
    await page.getByLabel('Text bearbeiten').fill('Wir nutzen den Kubernetes Server mit Helm und Helm');
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByRole('heading', { name: 'Wörterbuch erweitern' }).waitFor();
    const dialog = page.getByRole('dialog', { name: 'Wörterbuch erweitern' });
    await dialog.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
    const title = (await dialog.getByRole('heading').boundingBox())!;
    const description = (await dialog.getByText('Diese Wörter können gelernt werden', { exact: false }).boundingBox())!;
    expect(description.y - (title.y + title.height)).toBeCloseTo(4, 1);
    await page.getByRole('button', { name: '2 Wörter lernen' }).click();
    await expect.poll(async () => (await storedWords(token)).sort()).toEqual(['helm', 'kubernetes']);

    // The learned word reaches the editor at its next load.
    await page.getByRole('tab', { name: 'Wörterbuch' }).click();
    await page.getByText('helm', { exact: true }).waitFor();
  });

  it('stores a word with commas or of 10,000 characters as one entry and ignores blanks', async () => {
    const { page, token } = await signedIn('sonderfall@example.test');
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    await page.getByText('Noch keine Wörter hinzugefügt.').waitFor();
    const field = page.getByPlaceholder("Wort hinzufügen (z.B. 'CloudWiFi')");
    await field.fill('     ');
    await field.press('Enter');
    const long = 'x'.repeat(10000);
    for (const word of ['Müller, Meier', long]) {
      await field.fill(word);
      await field.press('Enter');
      await expect.poll(() => field.inputValue()).toBe('');
    }
    expect(await storedWords(token)).toEqual(['Müller, Meier', long]);
    await expect.poll(() => mirrors(page)).toContain(`Müller, Meier, ${long}`);
    // The long word can still be removed.
    await page.getByRole('button', { name: `${long} entfernen` }).click();
    await expect.poll(() => storedWords(token)).toEqual(['Müller, Meier']);
    expect(page.errors).toEqual([]);
  });

  it('keeps the list and the typed word when the backend refuses writes by its row rules', async () => {
    const { page, token } = await signedIn('verweigert@example.test');
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    const field = page.getByPlaceholder("Wort hinzufügen (z.B. 'CloudWiFi')");
    await field.fill('Bleibt');
    await field.press('Enter');
    await page.getByText('Bleibt', { exact: true }).waitFor();
    const refusal = { mode: 'error', status: 403, contentType: 'application/json', body: { code: '42501', message: 'new row violates row-level security policy' } };
    await admin(env.backend.origin, 'fail', { op: 'vocabulary', method: ['POST', 'DELETE'], ...refusal });
    await field.fill('Neu');
    await field.press('Enter');
    await page.getByTestId('sync-error').waitFor();
    expect(await field.inputValue()).toBe('Neu');
    await page.getByRole('button', { name: 'Bleibt entfernen' }).click();
    await expect.poll(() => page.console.filter((t) => /^Failed to (add|remove) word:/.test(t)).length).toBe(2);
    expect(await page.getByTestId('vocab-box').textContent()).toBe('Bleibt');
    await admin(env.backend.origin, 'reset', {});
    expect(await storedWords(token)).toEqual(['Bleibt']);
  });

  it('keeps both words of two adds that overlap, and text typed meanwhile', async () => {
    const { page, token, userId } = await signedIn('zweimal@example.test');
    await seed(token, userId, ['Alt1', 'Alt2']);
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    await page.getByText('Alt2', { exact: true }).waitFor();
    const posts = await hold(page, 'POST');
    const field = page.getByPlaceholder(placeholder);
    await field.fill('Erstes');
    await field.press('Enter');
    await expect.poll(posts.count).toBe(1);
    await field.fill('Zweites');
    await field.press('Enter');
    await expect.poll(posts.count).toBe(2);
    await field.fill('Drittes');
    await posts.release();

    const all = ['Alt1', 'Alt2', 'Erstes', 'Zweites'];
    await expect.poll(async () => (await storedWords(token)).sort()).toEqual(all);
    await expect.poll(async () => splitMirror((await mirrors(page)).at(-1)).sort()).toEqual(all);
    await expect.poll(async () => (await page.getByTestId('vocab-box').locator('div').allTextContents()).sort()).toEqual(all);
    expect(await field.inputValue()).toBe('Drittes');
    expect(page.errors).toEqual([]);
  });

  // Which of the two answers first, the load's or the add's, must not matter.
  it.each([
    ['the load', 'GET'],
    ['the add', 'POST'],
  ])('keeps the stored words when a word is added during the first load and %s answers first', async (_name, first) => {
    const { page, token, userId } = await signedIn(`beim-laden-${first}@example.test`);
    await seed(token, userId, ['Alt1', 'Alt2']);
    const loads = await hold(page, 'GET');
    const posts = await hold(page, 'POST');
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    await expect.poll(loads.count).toBeGreaterThan(0);
    const field = page.getByPlaceholder(placeholder);
    await field.fill('Neu');
    await field.press('Enter');
    await expect.poll(posts.count).toBe(1);
    const [earlier, later] = first === 'GET' ? [loads, posts] : [posts, loads];
    await earlier.release();
    // The first answer has been taken in: the load saves its list, the add clears the field.
    if (first === 'GET') await expect.poll(() => mirrors(page)).toContain('Alt1, Alt2');
    else await expect.poll(() => field.inputValue()).toBe('');
    await later.release();

    await expect.poll(async () => (await mirrors(page)).at(-1)).toBe('Alt1, Alt2, Neu');
    await expect.poll(() => page.getByTestId('vocab-box').textContent()).toBe('Alt1Alt2Neu');
    // No save ever dropped the stored words.
    for (const mirror of await mirrors(page)) expect(mirror).toMatch(/^Alt1, Alt2/);
    expect((await storedWords(token)).sort()).toEqual(['Alt1', 'Alt2', 'Neu']);
    expect(await field.inputValue()).toBe('');
    expect(page.errors).toEqual([]);
  });
});
