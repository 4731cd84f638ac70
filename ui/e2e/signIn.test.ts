import { describe, expect, it } from 'vitest';
import { calls, openPage, storageKey } from './harness';
import { anonKey, standInPath, standInPresent, useStandInSession } from './standIn';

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
});
