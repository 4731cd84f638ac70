import { describe, expect, it } from 'vitest';
import { builtUrl, calls, emit, openPage, type Answers, type WatchedPage } from './harness';
import { admin, anonKey, knownSession, standInPath, standInPresent, useStandInSession } from './standIn';

const title = standInPresent ? 'the views under failing calls and bad data' : `skipped: no backend stand-in at ${standInPath}`;

const logged = (page: WatchedPage, prefix: string) => expect.poll(() => page.console.some((t) => t.startsWith(prefix))).toBe(true);

describe.skipIf(!standInPresent)(title, () => {
  const env = useStandInSession();

  async function signedInPage(answers: Answers, session?: object) {
    session ??= await knownSession(env.backend.origin);
    return openPage(env.browser.context, env.site.origin + '/', { session, answers: { check_model_status: { resolve: true }, ...answers } });
  }

  it('stay usable when every native call rejects, logging each failure', async () => {
    const commands = [
      'set_auth_token', 'log_msg', 'plugin:app|version', 'plugin:updater|check', 'get_history', 'get_platform_modifier_label',
      'get_current_shortcut', 'get_indicator_position', 'get_input_devices', 'get_selected_input_device', 'get_user_stats',
      'get_vocab', 'save_vocab',
    ];
    const page = await signedInPage(Object.fromEntries(commands.map((c) => [c, { reject: `${c} kaputt` }])));
    await page.getByText('Drücke Shortcut zum Starten').waitFor();
    expect(await page.getByTestId('footer-version').textContent()).toContain('v1.1.3');
    await logged(page, 'Failed to sync token: set_auth_token kaputt');
    await logged(page, 'Failed to load history get_history kaputt');
    // The check's first step, its log line, fails already.
    await logged(page, 'Failed to check for updates: log_msg kaputt');

    await page.getByRole('button', { name: 'Einstellungen' }).click();
    await page.getByText('Noch keine Wörter hinzugefügt.').waitFor();
    await page.getByRole('tab', { name: 'Erweitert' }).click();
    await logged(page, 'Failed to load indicator position: get_indicator_position kaputt');
    await logged(page, 'Failed to load input devices: get_input_devices kaputt');
    await logged(page, 'Failed to load shortcuts: get_current_shortcut kaputt');
    expect(await page.getByTestId('shortcut-record').getByText('Aktuell: Loading...').count()).toBe(1);
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Profil' }).click();
    await logged(page, 'Failed to fetch stats: get_user_stats kaputt');
    await page.getByText('Dein Wald').waitFor();
    expect(await page.getByText('Lade Statistiken...').count()).toBe(0);
    expect(page.errors).toEqual([]);
  });

  it('ignore event payloads of the wrong type and follow the next good event', async () => {
    const page = await signedInPage({ get_current_shortcut: { resolve: 'Default' }, get_history: { resolve: [] } });
    const heading = page.locator('section[aria-label=Status] h2');
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    const bad: [string, unknown][] = [
      ['recording-finished', 'viel'],
      ['transcription-success', { text: 'Hallo' }],
      ['transcription-success', 42],
      ['transcription-success', null],
      ['model-download-progress', 'halb'],
      ['audio-level', { level: 3 }],
    ];
    for (const [event, payload] of bad) await emit(page, event, payload);
    expect(await heading.textContent()).toBe('Bereit');
    await emit(page, 'transcription-error', { code: 7 });
    await expect.poll(() => heading.textContent()).toBe('Fehler');
    await emit(page, 'recording-started', null);
    await expect.poll(() => heading.textContent()).toBe('Höre zu...');
    await emit(page, 'app-update-required', { message: ['<b>alt</b>'] });
    await page.getByText('This version of quillo is no longer supported. Please download the latest version to continue.').waitFor();
    expect(page.errors).toEqual([]);
  });

  // The same walk through the views with the backend unreachable and with it answering errors.
  it.each<[string, (page: WatchedPage) => Promise<void>]>([
    ['unreachable', (page) => page.route(builtUrl + '/**', (route) => route.abort('connectionrefused'))],
    [
      'answering errors',
      async () => {
        for (const op of ['vocabulary', 'profiles', 'feedback', 'get-legal-content', 'auth/user']) {
          await admin(env.backend.origin, 'fail', { op, mode: 'error', status: 500, contentType: 'application/json', body: { message: 'Serverfehler' } });
        }
      },
    ],
  ])('keeps the views usable with the backend %s', async (_name, breakBackend) => {
    await admin(env.backend.origin, 'reset', {});
    const session = await admin(env.backend.origin, 'session', { email: 'ausfall@example.test' });
    const page = await signedInPage({ get_vocab: { resolve: 'Offline, Wort' }, get_user_stats: { reject: 'offline' } }, session);
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    await breakBackend(page);

    await page.getByRole('button', { name: 'Einstellungen' }).click();
    await page.getByTestId('sync-error').waitFor();
    expect(await page.getByTestId('vocab-box').textContent()).toBe('OfflineWort');
    await logged(page, 'Failed to load vocab from cloud:');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Profil' }).click();
    await page.getByText('Dein Wald').waitFor();
    expect(await page.getByTestId('trees').textContent()).toBe('0');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Feedback & Bugs' }).click();
    await page.getByPlaceholder('Beschreibe das Problem oder deine Idee...').fill('Geht nicht');
    await page.getByRole('button', { name: 'Absenden' }).click();
    await logged(page, 'Error submitting feedback:');
    expect(await page.getByPlaceholder('Beschreibe das Problem oder deine Idee...').inputValue()).toBe('Geht nicht');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Rechtliches' }).click();
    await page.getByText('Kein Inhalt verfügbar.').waitFor();
    await logged(page, 'Failed to load legal content:');
    expect(page.errors).toEqual([]);
    await admin(env.backend.origin, 'reset', {});
  });

  // A session near its end is renewed while the window is open; one revoked meanwhile ends in the sign-in form.
  it.each<[string, boolean]>([
    ['renewed', false],
    ['revoked', true],
  ])('hands the session over when it is %s while the window is open', async (_name, revoke) => {
    const fresh = await admin(env.backend.origin, 'session', { email: `ablauf-${revoke}@example.test` });
    const session = { ...fresh, expires_in: 300, expires_at: Math.floor(Date.now() / 1000) + 300 };
    const watched = await openPage(env.browser.context, env.site.origin + '/', {
      session,
      answers: { check_model_status: { resolve: true } },
      fakeClock: true,
    });
    await watched.getByRole('heading', { name: 'Bereit' }).waitFor();
    const tokens = async () => (await calls(watched)).filter((c) => c.cmd === 'set_auth_token').map((c) => c.args.token);
    await expect.poll(async () => (await tokens()).at(-1)).toBe(fresh.access_token);
    if (revoke) {
      // Signed out everywhere, as from another device.
      const out = await fetch(env.backend.origin + '/auth/v1/logout', { method: 'POST', headers: { apikey: anonKey, authorization: `Bearer ${fresh.access_token}` } });
      expect(out.status).toBe(204);
    }
    // The client looks at the session's end every 30 s and renews it in its last 90 s.
    await watched.clock.fastForward('04:00');
    if (revoke) {
      // A failed renewal keeps the session while its access token still holds; the next
      // attempt after its end (and the client's pause after a failure) ends it.
      const form = watched.getByRole('heading', { name: 'Willkommen bei quillo' });
      for (let minute = 0; minute < 5 && !(await form.isVisible()); minute++) {
        await watched.clock.fastForward('01:00');
        await new Promise((resolve) => setTimeout(resolve, 500));
      }
      await form.waitFor();
      await expect.poll(async () => (await tokens()).at(-1)).toBe(null);
    } else {
      await expect.poll(async () => (await tokens()).at(-1), { timeout: 15000 }).not.toBe(fresh.access_token);
      expect(String((await tokens()).at(-1))).toMatch(/^local-access-/);
      await watched.getByRole('heading', { name: 'Bereit' }).waitFor();
    }
    expect(watched.errors).toEqual([]);
  });
});
