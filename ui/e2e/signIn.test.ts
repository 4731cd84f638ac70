import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { builtUrl, calls, openPage, storageKey, storedSession } from './harness';
import { admin, anonKey, standInPath, standInPresent, useStandInSession } from './standIn';

const title = standInPresent
  ? 'sign-up and sign-in against the backend stand-in'
  : `skipped: no backend stand-in at ${standInPath}`;

describe.skipIf(!standInPresent)(title, () => {
  const env = useStandInSession();

  it('registers, is signed out, and signs in again through the form', async () => {
    const page = await openPage(env.browser.context, env.site.origin + '/', { answers: { check_model_status: { resolve: true } } });
    const email = `neu-${Date.now()}@example.test`;
    await page.getByRole('link', { name: 'Noch kein Konto? Registrieren' }).click();
    await page.getByLabel('E-Mail Adresse').fill(email);
    await page.getByLabel('Passwort').fill('geheim123');
    await page.getByRole('button', { name: 'Registrieren' }).click();
    await page.getByRole('heading', { name: 'Bereit' }).waitFor({ timeout: 10000 });
    const tokens = async () => (await calls(page)).filter((c) => c.cmd === 'set_auth_token').map((c) => c.args.token);
    await expect.poll(async () => String((await tokens()).at(-1))).toMatch(/^local-access-/);
    const firstToken = (await tokens()).at(-1);

    await page.evaluate((key) => {
      localStorage.removeItem(key);
      new BroadcastChannel(key).postMessage({ event: 'SIGNED_OUT', session: null });
    }, storageKey);
    await page.getByRole('heading', { name: 'Willkommen bei quillo' }).waitFor();
    await expect.poll(async () => (await tokens()).at(-1)).toBe(null);

    await page.getByLabel('E-Mail Adresse').fill(email);
    await page.getByLabel('Passwort').fill('falsch');
    await page.getByRole('button', { name: 'Anmelden' }).click();
    await page.getByText('Invalid login credentials').waitFor();
    await page.getByLabel('Passwort').fill('geheim123');
    await page.getByRole('button', { name: 'Anmelden' }).click();
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    await expect.poll(async () => String((await tokens()).at(-1))).toMatch(/^local-access-/);
    expect((await tokens()).at(-1)).not.toBe(firstToken);

    const log = (await (await fetch(env.backend.origin + '/__admin/log')).json()) as { path: string; headers: Record<string, string> }[];
    const authCalls = log.filter((r) => r.path.startsWith('/auth/v1/'));
    expect(authCalls.map((r) => r.path)).toEqual(expect.arrayContaining(['/auth/v1/signup', '/auth/v1/token']));
    for (const r of authCalls) expect(r.headers.apikey).toBe(anonKey);
  });

  const tokens = async (page: Page) => (await calls(page)).filter((c) => c.cmd === 'set_auth_token').map((c) => c.args.token);
  const stored = (page: Page) => page.evaluate((key) => localStorage.getItem(key), storageKey);
  const secondsFromNow = (s: number) => Math.floor(Date.now() / 1000) + s;

  // Sessions this run's stand-in never issued, as after a backend that lost its accounts.
  it.each<[string, number, string]>([
    ['when the page starts', 3600, '/auth/v1/user'],
    ['at its renewal', -60, '/auth/v1/token'],
    ['at a renewal while its token still holds', 30, '/auth/v1/user'],
  ])('ends a stored session that the backend refuses %s', async (_name, expiresIn, refusedAt) => {
    await admin(env.backend.origin, 'reset', {});
    const session = { ...storedSession('never-issued-token'), expires_at: secondsFromNow(expiresIn) };
    const page = await openPage(env.browser.context, env.site.origin + '/', { session, answers: { check_model_status: { resolve: true } } });
    await page.getByRole('heading', { name: 'Willkommen bei quillo' }).waitFor();
    await expect.poll(async () => (await tokens(page)).at(-1)).toBe(null);
    expect(await stored(page)).toBe(null);
    const log = (await admin(env.backend.origin, 'log')) as { path: string }[];
    expect(log.map((r) => r.path)).toContain(refusedAt);
    expect(page.errors).toEqual([]);
  });

  it('keeps a stored session while the backend cannot be reached', async () => {
    const failed: string[] = [];
    const page = await openPage(env.browser.context, env.site.origin + '/', {
      session: storedSession(),
      answers: { check_model_status: { resolve: true } },
      beforeLoad: async (p) => {
        p.on('requestfailed', (r) => failed.push(new URL(r.url()).pathname));
        await p.route(builtUrl + '/**', (route) => route.abort('connectionrefused'));
      },
    });
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    await expect.poll(() => failed).toContain('/auth/v1/user');
    // An end would follow the failed check at once, with its sign-out request; none comes.
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(failed).not.toContain('/auth/v1/logout');
    expect(await tokens(page).then((t) => t.at(-1))).toBe('stored-access-token');
    expect(JSON.parse((await stored(page))!).access_token).toBe('stored-access-token');
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
  });
});
