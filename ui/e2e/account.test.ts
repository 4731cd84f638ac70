import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { calls, openPage, storageKey } from './harness';
import { admin, anonKey, standInPath, standInPresent, useStandInSession } from './standIn';

const title = standInPresent ? 'account views against the backend stand-in' : `skipped: no backend stand-in at ${standInPath}`;
const stats = { level: 3, xp: 250, next_level_xp: 200, time_saved_seconds: 3660, total_words: 1234 };

describe.skipIf(!standInPresent)(title, () => {
  const env = useStandInSession();

  async function signedIn(email: string, answers = {}) {
    // Pages share the context's storage: an earlier test's page would follow this sign-in.
    for (const earlier of env.browser.context.pages()) await earlier.close();
    const session = await (
      await fetch(env.backend.origin + '/__admin/session', { method: 'POST', body: JSON.stringify({ email, password: 'anfang1' }) })
    ).json();
    const page = await openPage(env.browser.context, env.site.origin + '/', {
      session,
      answers: {
        check_model_status: { resolve: true },
        get_user_stats: { resolve: stats },
        'plugin:app|version': { resolve: '1.1.3' },
        ...answers,
      },
    });
    return { page, token: session.access_token as string, userId: session.user.id as string };
  }

  const api = (path: string, token: string, init: RequestInit = {}) =>
    fetch(env.backend.origin + path, {
      ...init,
      headers: { authorization: `Bearer ${token}`, apikey: anonKey, 'content-type': 'application/json' },
    });

  it('shows the usage figures and the profile read when the sheet opens', async () => {
    const { page, token } = await signedIn('wald@example.test');
    await api('/functions/v1/record-session', token, { method: 'POST', body: JSON.stringify({ duration_seconds: 34 * 60 }) });
    await page.getByRole('button', { name: 'Profil' }).click();
    await page.getByText('Level 3').waitFor();
    // xp beyond the level: a full bar and a negative rest; 61 minutes saved are shown in hours.
    expect(await page.getByTestId('level-percent').textContent()).toBe('100%');
    expect(await page.getByTestId('xp-left').textContent()).toBe('-50 XP');
    expect(await page.getByTestId('time-saved').textContent()).toBe('1.0');
    await page.getByText('Stunden gespart').waitFor();
    await expect.poll(() => page.getByTestId('next-tree').textContent()).toBe('11 min');
    expect(await page.getByTestId('tree-bar').getAttribute('style')).toMatch(/width: 26\.6/);
  });

  it('follows profile changes over one channel per user, across a dropped connection', async () => {
    const { page, token, userId } = await signedIn('echtzeit@example.test');
    // This user's subscriptions.
    const feed = async () =>
      ((await admin(env.backend.origin, 'realtime')) as { userId: string }[]).filter((s) => s.userId === userId);
    const listening = [{ topic: 'realtime:profile-changes', event: 'UPDATE', schema: 'public', table: 'profiles', filter: `id=eq.${userId}`, userId }];
    const setRow = (row: object) => api(`/rest/v1/profiles?id=eq.${userId}`, token, { method: 'PATCH', body: JSON.stringify(row) });
    await setRow({ trees_planted: 3 });
    await page.getByRole('button', { name: 'Profil' }).click();
    // The read has come back before the backend changes the row.
    await expect.poll(() => page.getByTestId('trees').textContent()).toBe('3');
    await expect.poll(feed).toEqual(listening);

    await setRow({ trees_planted: 7, total_minutes_recorded: 20 });
    await expect.poll(() => page.getByTestId('trees').textContent()).toBe('7');
    expect(await page.getByTestId('next-tree').textContent()).toBe('10 min');

    // The client connects again by itself and joins the channel again.
    expect((await admin(env.backend.origin, 'realtime/drop', {})).dropped).toBeGreaterThan(0);
    await expect.poll(feed, { timeout: 15000 }).toEqual(listening);
    await setRow({ trees_planted: 8 });
    await expect.poll(() => page.getByTestId('trees').textContent()).toBe('8');
    expect(await page.getByTestId('next-tree').textContent()).toBe('10 min');

    // Closing the sheet removes the channel; opening it again makes exactly one.
    await page.keyboard.press('Escape');
    await expect.poll(feed).toEqual([]);
    await page.getByRole('button', { name: 'Profil' }).click();
    await expect.poll(feed).toEqual(listening);

    expect(page.errors).toEqual([]);
  });

  it('changes the password, checking the mismatch before the length', async () => {
    const { page } = await signedIn('passwort@example.test');
    await page.getByRole('button', { name: 'Profil' }).click();
    await page.getByRole('tab', { name: 'Account' }).click();
    await page.getByPlaceholder('Neues Passwort').fill('kurz');
    await page.getByPlaceholder('Bestätigen').fill('anders');
    await page.getByRole('button', { name: 'Passwort ändern' }).click();
    await page.getByText('Passwörter stimmen nicht überein').waitFor();
    await page.getByPlaceholder('Bestätigen').fill('kurz');
    await page.getByRole('button', { name: 'Passwort ändern' }).click();
    await page.getByText('Passwort muss mind. 6 Zeichen haben').waitFor();
    await page.getByPlaceholder('Neues Passwort').fill('neues-geheim');
    await page.getByPlaceholder('Bestätigen').fill('neues-geheim');
    await page.getByRole('button', { name: 'Passwort ändern' }).click();
    await page.getByText('Passwort erfolgreich geändert').waitFor();
    expect(await page.getByPlaceholder('Neues Passwort').inputValue()).toBe('');
    const login = await fetch(env.backend.origin + '/auth/v1/token?grant_type=password', {
      method: 'POST',
      headers: { apikey: anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'passwort@example.test', password: 'neues-geheim' }),
    });
    expect(login.status).toBe(200);
  });

  it('sends feedback with its context and shows the legal notices', async () => {
    const { page, token } = await signedIn('feedback@example.test');
    await page.getByRole('button', { name: 'Feedback & Bugs' }).click();
    const field = page.getByPlaceholder('Beschreibe das Problem oder deine Idee...');
    await field.fill('   ');
    expect(await page.getByRole('button', { name: 'Absenden' }).isDisabled()).toBe(true);
    await page.getByRole('button', { name: '✨ Feature' }).click();
    await field.fill(' Bitte mehr Sprachen ');
    await page.getByRole('button', { name: 'Absenden' }).click();
    await page.getByRole('heading', { name: 'Feedback senden' }).waitFor({ state: 'detached' });
    const rows = (await (await api('/rest/v1/feedback?select=*', token)).json()) as Record<string, unknown>[];
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ type: 'feature', message: ' Bitte mehr Sprachen ', context: { app_version: '1.1.3' } });
    expect(Object.keys(rows[0].context as object).sort()).toEqual(['app_version', 'language', 'platform', 'user_agent']);

    await page.getByRole('button', { name: 'Rechtliches' }).click();
    await page.getByRole('heading', { name: 'Impressum' }).waitFor();
    await page.getByRole('tab', { name: 'AGB' }).click();
    await page.getByRole('heading', { name: 'Nutzungsbedingungen' }).waitFor();
  });

  it('deletes the account after the confirmation and signs out', async () => {
    const { page, token } = await signedIn('weg@example.test', { 'plugin:dialog|ask': { resolve: true } });
    await page.getByRole('button', { name: 'Profil' }).click();
    await page.getByRole('tab', { name: 'Account' }).click();
    await page.getByRole('button', { name: 'Konto endgültig löschen' }).click();
    await page.getByRole('heading', { name: 'Willkommen bei quillo' }).waitFor();
    const ask = (await calls(page)).find((c) => c.cmd === 'plugin:dialog|ask')!;
    expect(ask.args).toEqual({
      message: 'Dein Konto und alle Daten werden dauerhaft gelöscht. Fortfahren?',
      title: 'Konto löschen',
      kind: 'warning',
      yesButtonLabel: 'Konto löschen',
      noButtonLabel: 'Abbrechen',
    });
    expect((await api('/auth/v1/user', token)).status).not.toBe(200);
  });

  const tokens = async (page: Page) => (await calls(page)).filter((c) => c.cmd === 'set_auth_token').map((c) => c.args.token);
  const loginForm = (page: Page) => page.getByRole('heading', { name: 'Willkommen bei quillo' });
  const backendOps = async () => ((await admin(env.backend.origin, 'log')) as { op: string }[]).map((r) => r.op);

  // The sign-out requests the page sent, whether or not they reached the backend.
  function watchLogouts(page: Page) {
    const sent: string[] = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/auth/v1/logout') sent.push(request.method());
    });
    return sent;
  }

  async function accountTab(page: Page) {
    await page.getByRole('button', { name: 'Profil' }).click();
    await page.getByRole('tab', { name: 'Account' }).click();
  }

  // The session ends on this device whatever the backend's sign-out answers.
  async function expectSignedOut(page: Page, token: string) {
    await loginForm(page).waitFor();
    await expect.poll(async () => (await tokens(page)).at(-1)).toBe(null);
    expect(await tokens(page)).toContain(token);
    // Nothing stored that a restart would sign in with again.
    expect(await page.evaluate((key) => localStorage.getItem(key), storageKey)).toBe(null);
  }

  const logoutFailures: [string, (page: Page) => Promise<unknown>][] = [
    ['unreachable', (page) => page.route((url) => url.pathname === '/auth/v1/logout', (route) => route.abort('connectionrefused'))],
    ['answering 500', () => admin(env.backend.origin, 'fail', { op: 'auth/logout', mode: 'error', status: 500, contentType: 'application/json', body: { message: 'Serverfehler' } })],
  ];

  it.each(logoutFailures)('signs out on "Abmelden" with the backend\'s sign-out %s', async (_name, breakLogout) => {
    await admin(env.backend.origin, 'reset', {});
    const { page, token } = await signedIn(`abmelden-${_name.length}@example.test`);
    const logouts = watchLogouts(page);
    await breakLogout(page);
    await accountTab(page);
    await page.getByRole('button', { name: 'Abmelden' }).click();
    await expectSignedOut(page, token);
    expect(logouts).toContain('POST');
    expect(page.errors).toEqual([]);
    await admin(env.backend.origin, 'reset', {});
  });

  it.each(logoutFailures)('signs out of a deleted account with the backend\'s sign-out %s', async (_name, breakLogout) => {
    await admin(env.backend.origin, 'reset', {});
    const { page, token } = await signedIn(`geloescht-${_name.length}@example.test`, { 'plugin:dialog|ask': { resolve: true } });
    const logouts = watchLogouts(page);
    await breakLogout(page);
    await accountTab(page);
    await page.getByRole('button', { name: 'Konto endgültig löschen' }).click();
    await expectSignedOut(page, token);
    expect(await backendOps()).toContain('delete-account');
    expect(logouts).toContain('POST');
    expect(page.errors).toEqual([]);
    await admin(env.backend.origin, 'reset', {});
  });

  it('leaves everything as it was when the deletion is answered "Abbrechen"', async () => {
    await admin(env.backend.origin, 'reset', {});
    const { page, token } = await signedIn('abbrechen@example.test', { 'plugin:dialog|ask': { resolve: false } });
    await accountTab(page);
    await page.getByRole('button', { name: 'Konto endgültig löschen' }).click();
    await expect.poll(async () => (await calls(page)).some((c) => c.cmd === 'plugin:dialog|ask')).toBe(true);
    expect(await page.getByRole('button', { name: 'Konto endgültig löschen' }).isEnabled()).toBe(true);
    expect(await backendOps()).not.toContain('delete-account');
    expect((await tokens(page)).at(-1)).toBe(token);
    expect((await api('/auth/v1/user', token)).status).toBe(200);
    expect(page.errors).toEqual([]);
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['with its message', { 'plugin:dialog|ask': { resolve: true } }, 'Löschen ist gerade gesperrt'],
    ['without a message', { 'plugin:dialog|ask': { resolve: true } }, 'Konto konnte nicht gelöscht werden.'],
    ['when the confirmation itself fails', { 'plugin:dialog|ask': { reject: 'dialog unavailable' } }, 'Konto konnte nicht gelöscht werden.'],
  ])('reports a failed deletion %s and stays signed in', async (name, answers, alerted) => {
    await admin(env.backend.origin, 'reset', {});
    const body = name === 'with its message' ? { message: alerted } : '';
    await admin(env.backend.origin, 'fail', { op: 'delete-account', mode: 'error', status: 500, contentType: 'application/json', body });
    const { page, token } = await signedIn(`nicht-geloescht-${name.length}@example.test`, answers);
    const alerts: string[] = [];
    page.on('dialog', (dialog) => {
      alerts.push(dialog.message());
      void dialog.accept();
    });
    await accountTab(page);
    await page.getByRole('button', { name: 'Konto endgültig löschen' }).click();
    await expect.poll(() => alerts).toEqual([alerted]);
    await expect.poll(() => page.console.some((t) => t.startsWith('Delete account failed:'))).toBe(true);
    expect(await page.getByRole('button', { name: 'Konto endgültig löschen' }).isEnabled()).toBe(true);
    expect((await tokens(page)).at(-1)).toBe(token);
    expect((await api('/auth/v1/user', token)).status).toBe(200);
    expect(page.errors).toEqual([]);
    await admin(env.backend.origin, 'reset', {});
  });

  it('shows the backend\'s refusal of a new password in red and keeps the fields', async () => {
    await admin(env.backend.origin, 'reset', {});
    await admin(env.backend.origin, 'fail', {
      op: 'auth/user',
      method: 'PUT',
      mode: 'error',
      status: 422,
      contentType: 'application/json',
      body: { code: 422, error_code: 'weak_password', msg: 'Passwort ist zu schwach' },
    });
    const { page } = await signedIn('schwach@example.test');
    await accountTab(page);
    await page.getByPlaceholder('Neues Passwort').fill('geheim123');
    await page.getByPlaceholder('Bestätigen').fill('geheim123');
    await page.getByRole('button', { name: 'Passwort ändern' }).click();
    const message = page.getByText('Passwort ist zu schwach');
    await message.waitFor();
    expect(await message.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(239, 68, 68)');
    expect(await page.getByPlaceholder('Neues Passwort').inputValue()).toBe('geheim123');
    expect(await page.getByPlaceholder('Bestätigen').inputValue()).toBe('geheim123');
    expect(await page.getByPlaceholder('Neues Passwort').getAttribute('autocomplete')).toBe('new-password');
    expect(await page.getByPlaceholder('Bestätigen').getAttribute('autocomplete')).toBe('new-password');
    await admin(env.backend.origin, 'reset', {});
  });
});
