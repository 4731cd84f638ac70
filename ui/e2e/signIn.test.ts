import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { calls, openPage, servePage, startBrowser, storageKey } from './harness';

// The local development backend of the repository; another checkout's can be named instead.
const standIn = process.env.QUILLO_BACKEND_SERVER ?? path.resolve(import.meta.dirname, '../../tests/backend/server.js');
const builtUrl = 'http://127.0.0.1:54321';
const anonKey = /^VITE_BACKEND_ANON_KEY=(.*)$/m.exec(readFileSync(path.resolve(import.meta.dirname, '../.env'), 'utf8'))![1];

function startStandIn(): Promise<{ child: ChildProcess; origin: string }> {
  const child = spawn(process.execPath, [standIn], { env: { ...process.env, QUILLO_BACKEND_PORT: '0' }, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout!.on('data', (chunk) => {
      out += chunk;
      const port = /listening (\d+)/.exec(out)?.[1];
      if (port) resolve({ child, origin: `http://127.0.0.1:${port}` });
    });
    child.on('exit', (code) => reject(new Error(`backend stand-in ended with ${code}`)));
  });
}

const present = existsSync(standIn);
const title = present ? 'sign-up and sign-in against the backend stand-in' : `skipped: no backend stand-in at ${standIn}`;

describe.skipIf(!present)(title, () => {
  let backend: Awaited<ReturnType<typeof startStandIn>>;
  let site: Awaited<ReturnType<typeof servePage>>;
  let browser: Awaited<ReturnType<typeof startBrowser>>;

  beforeAll(async () => {
    backend = await startStandIn();
    site = await servePage(inject('pageDir'));
    browser = await startBrowser();
    // The page is built for the default address; its requests go to this run's stand-in.
    await browser.context.route(builtUrl + '/**', async (route) => {
      const response = await route.fetch({ url: route.request().url().replace(builtUrl, backend.origin) });
      await route.fulfill({ response });
    });
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    backend?.child.kill();
  });

  it('registers, is signed out, and signs in again through the form', async () => {
    const page = await openPage(browser.context, site.origin + '/', { answers: { check_model_status: { resolve: true } } });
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

    const log = (await (await fetch(backend.origin + '/__admin/log')).json()) as { path: string; headers: Record<string, string> }[];
    const authCalls = log.filter((r) => r.path.startsWith('/auth/v1/'));
    expect(authCalls.map((r) => r.path)).toEqual(expect.arrayContaining(['/auth/v1/signup', '/auth/v1/token']));
    for (const r of authCalls) expect(r.headers.apikey).toBe(anonKey);
  });
});
