import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, openPage } from './harness';
import { standInPath, standInPresent, useStandInSession } from './standIn';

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
    return { page, token: session.access_token as string };
  }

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
    await page.getByRole('button', { name: '2 Wörter lernen' }).click();
    await expect.poll(async () => (await storedWords(token)).sort()).toEqual(['helm', 'kubernetes']);

    // The learned word reaches the editor at its next load.
    await page.getByRole('tab', { name: 'Wörterbuch' }).click();
    await page.getByText('helm', { exact: true }).waitFor();
  });
});
