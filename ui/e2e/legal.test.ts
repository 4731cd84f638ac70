import { describe, expect, it } from 'vitest';
import { calls, openPage } from './harness';
import { admin, knownSession, standInPath, standInPresent, useStandInSession } from './standIn';

const title = standInPresent ? 'legal notices from the backend stand-in' : `skipped: no backend stand-in at ${standInPath}`;
const empty = 'Kein Inhalt verfügbar.';

describe.skipIf(!standInPresent)(title, () => {
  const env = useStandInSession();

  // The next "get-legal-content" answers with this body.
  async function legalPage(reply?: unknown) {
    await admin(env.backend.origin, 'reset', {});
    if (reply !== undefined) await admin(env.backend.origin, 'fail', { op: 'get-legal-content', mode: 'reply', body: reply, times: 1 });
    const page = await openPage(env.browser.context, env.site.origin + '/', {
      session: await knownSession(env.backend.origin),
      answers: { check_model_status: { resolve: true } },
    });
    await page.evaluate(() => (window as unknown as { pwned: string[] }).pwned = []);
    await page.getByRole('button', { name: 'Rechtliches' }).click();
    const sheet = page.getByRole('dialog', { name: 'Rechtliche Hinweise' });
    await sheet.getByRole('tab', { name: 'Impressum' }).waitFor();
    return { page, sheet };
  }

  const legalRequests = async () =>
    ((await admin(env.backend.origin, 'log')) as { op: string }[]).filter((r) => r.op === 'get-legal-content').length;

  it('opens a link through the app, stays on the page and runs no script from the text', async () => {
    const { page, sheet } = await legalPage({
      impressum: '# Impressum\n\n<script>window.pwned.push("script")</script>\n\nSiehe [unsere Seite](http://127.0.0.1:9/kontakt).',
    });
    await sheet.getByRole('link', { name: 'unsere Seite' }).click();
    await expect.poll(async () => (await calls(page)).filter((c) => c.cmd === 'open_url').map((c) => c.args)).toEqual([
      { url: 'http://127.0.0.1:9/kontakt' },
    ]);
    expect(new URL(page.url()).pathname).toBe('/');
    expect(await sheet.locator('script').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { pwned: string[] }).pwned)).toEqual([]);
    expect(await sheet.isVisible()).toBe(true);
  });

  it.each<[string, unknown, Record<string, string>]>([
    ['missing and empty texts', { impressum: '', privacy: null }, { Impressum: empty, Datenschutz: empty, AGB: empty }],
    ['texts that are no text', { impressum: 42, privacy: { html: '<b>x</b>' }, terms: ['# AGB'] }, { Impressum: empty, Datenschutz: empty, AGB: empty }],
    ['a reply that is no object', 'Wartungsarbeiten', { Impressum: empty, Datenschutz: empty, AGB: empty }],
    [
      'hostile HTML and addresses',
      {
        impressum: '<img src="x" onerror="window.pwned.push(\'img\')"> Text',
        privacy: '<iframe src="javascript:window.parent.pwned.push(\'iframe\')"></iframe>\n\n[klick](javascript:window.pwned.push("link"))',
        terms: '<a href="http://127.0.0.1:9/" onclick="window.pwned.push(\'onclick\')">roh</a>',
      },
      { Impressum: 'onerror', Datenschutz: 'klick', AGB: '<a href' },
    ],
  ])('shows %s without running anything', async (_name, reply, shown) => {
    const { page, sheet } = await legalPage(reply);
    for (const [tab, text] of Object.entries(shown)) {
      await sheet.getByRole('tab', { name: tab }).click();
      await sheet.getByRole('tabpanel').getByText(text, { exact: text === empty }).first().waitFor();
      // Any link left is clicked as a person would; none may do more than ask the app to open it.
      for (const link of await sheet.getByRole('tabpanel').getByRole('link').all()) await link.click();
    }
    expect(await sheet.locator('img, iframe, script').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { pwned: string[] }).pwned)).toEqual([]);
    expect((await calls(page)).filter((c) => c.cmd === 'open_url')).toEqual([]);
    expect(page.errors).toEqual([]);
  });

  it('shows a huge text to its end', async () => {
    const paragraphs = Array.from({ length: 1000 }, (_, i) => `Absatz ${i + 1}: ${'Lorem ipsum dolor sit amet. '.repeat(4)}`);
    const { sheet } = await legalPage({ impressum: paragraphs.join('\n\n') });
    const last = sheet.getByText('Absatz 1000:');
    await last.scrollIntoViewIfNeeded();
    expect(await last.isVisible()).toBe(true);
    expect(await sheet.getByRole('tabpanel').locator('p').count()).toBe(1000);
  });

  it('keeps a loaded text and asks again after a failed load', async () => {
    await admin(env.backend.origin, 'reset', {});
    await admin(env.backend.origin, 'fail', { op: 'get-legal-content', mode: 'error', status: 503, times: 1 });
    const page = await openPage(env.browser.context, env.site.origin + '/', { session: await knownSession(env.backend.origin), answers: { check_model_status: { resolve: true } } });
    const sheet = page.getByRole('dialog', { name: 'Rechtliche Hinweise' });
    const reopen = async () => {
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Rechtliches' }).click();
    };
    await page.getByRole('button', { name: 'Rechtliches' }).click();
    await sheet.getByText(empty).waitFor();
    await expect.poll(() => page.console.some((t) => t.startsWith('Failed to load legal content:'))).toBe(true);
    await reopen();
    await sheet.getByRole('heading', { name: 'Impressum' }).waitFor();
    await reopen();
    await sheet.getByRole('heading', { name: 'Impressum' }).waitFor();
    expect(await legalRequests()).toBe(2);
  });
});
