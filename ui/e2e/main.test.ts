import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { builtUrl, calls, emit, logs, openPage, servePage, setAnswer, startBrowser, storageKey, storedSession, type Answers } from './harness';

let site: Awaited<ReturnType<typeof servePage>>;
let browser: Awaited<ReturnType<typeof startBrowser>>;
let page: Page;

beforeAll(async () => {
  site = await servePage(inject('pageDir'));
  browser = await startBrowser();
  // No backend here: whatever listens at the built address (a running `make run`) is not asked.
  await browser.context.route(builtUrl + '/**', (route) => route.abort('connectionrefused'));
});
afterAll(async () => {
  await browser?.close();
  await site?.close();
});
afterEach(async () => {
  await page?.close();
});

const modelPresent: Answers = { check_model_status: { resolve: true } };
const signedIn = (answers: Answers = {}) =>
  openPage(browser.context, site.origin + '/', { session: storedSession(), answers: { ...modelPresent, ...answers } });

const commands = async (p: Page) => (await calls(p)).map((c) => c.cmd).filter((c) => !c.startsWith('plugin:event|'));
const tokens = async (p: Page) => (await calls(p)).filter((c) => c.cmd === 'set_auth_token').map((c) => c.args.token);
const eventually = (fn: () => Promise<unknown>, expected: unknown) => expect.poll(fn, { timeout: 5000 }).toEqual(expected);

describe('session', () => {
  it('hands the stored session token to the native side', async () => {
    page = await signedIn();
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    await expect.poll(async () => (await tokens(page)).at(-1)).toBe('stored-access-token');
    // Only a null sent before the session was read may come first.
    expect((await tokens(page)).filter((t) => t !== 'stored-access-token').every((t) => t === null)).toBe(true);
  });

  it('sends null and shows the sign-in form when the session ends', async () => {
    page = await signedIn();
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    // A sign-out in another window of the app reaches this one through the client's broadcast.
    await page.evaluate((key) => {
      localStorage.removeItem(key);
      new BroadcastChannel(key).postMessage({ event: 'SIGNED_OUT', session: null });
    }, storageKey);
    await page.getByRole('heading', { name: 'Willkommen bei quillo' }).waitFor();
    await expect.poll(async () => (await tokens(page)).at(-1)).toBe(null);
    await page.getByText('Melde dich an, um KI-gestützte Transkription zu nutzen.').waitFor();
    await page.getByLabel('E-Mail Adresse').waitFor();
    expect(await page.getByLabel('Passwort').getAttribute('placeholder')).toBe('Dein Passwort');
    await page.getByRole('button', { name: 'Anmelden' }).waitFor();
  });

  it('in a plain browser shows the banner, the built-in version and makes no native call', async () => {
    page = await openPage(browser.context, site.origin + '/', { native: false, session: storedSession() });
    await page.getByText('Browser erkannt:').waitFor();
    await page.getByText('Bitte nutze die native App für alle Funktionen.').waitFor();
    expect(await page.getByTestId('footer-version').textContent()).toContain('v1.1.3');
    expect(await page.evaluate(() => typeof window.__quillo)).toBe('undefined');
    expect((page as Page & { errors: string[] }).errors).toEqual([]);
  });
});

describe('update check', () => {
  const update = { rid: 3, version: '1.2.0', body: 'Fehler behoben' };
  it.each<[string, Answers, string[], boolean]>([
    ['none', { 'plugin:updater|check': { resolve: null } }, ['Checking for updates...', 'No updates available.'], true],
    [
      'cancel',
      { 'plugin:updater|check': { resolve: update }, 'plugin:dialog|ask': { resolve: false } },
      ['Checking for updates...', 'Update available: 1.2.0', 'User rejected update.'],
      true,
    ],
    [
      'update',
      {
        'plugin:updater|check': { resolve: update },
        'plugin:dialog|ask': { resolve: true },
        // A process that exits never answers.
        'plugin:process|exit': { hold: true },
        'plugin:updater|download_and_install': {
          resolve: null,
          channel: [{ event: 'Started', data: { contentLength: 2048 } }, { event: 'Progress', data: { chunkLength: 2048 } }, { event: 'Finished' }],
        },
      },
      [
        'Checking for updates...',
        'Update available: 1.2.0',
        'User accepted update. Starting download...',
        'Download started: 2048 bytes',
        'Download progress: 2048 bytes',
        'Download finished',
        'Download complete. Installing and exiting...',
      ],
      false,
    ],
    [
      'an error',
      { 'plugin:updater|check': { reject: 'signature invalid' } },
      ['Checking for updates...', 'Update check failed: signature invalid'],
      true,
    ],
  ])('answering %s logs its sequence', async (_name, answers, sequence, modelCheckFollows) => {
    page = await signedIn(answers);
    await eventually(() => logs(page), sequence);
    const cmds = await commands(page);
    if (modelCheckFollows) {
      await eventually(async () => (await commands(page)).includes('check_model_status'), true);
      const after = await commands(page);
      expect(after.indexOf('check_model_status')).toBeGreaterThan(after.lastIndexOf('log_msg'));
    } else {
      const exits = (await calls(page)).filter((c) => c.cmd === 'plugin:process|exit');
      expect(exits.map((c) => c.args)).toEqual([{ code: 0 }]);
      expect(cmds.indexOf('plugin:process|exit')).toBeGreaterThan(cmds.lastIndexOf('log_msg'));
      expect(cmds).not.toContain('check_model_status');
    }
    if (answers['plugin:dialog|ask']) {
      const ask = (await calls(page)).find((c) => c.cmd === 'plugin:dialog|ask')!;
      expect(ask.args).toEqual({
        message: 'Update to 1.2.0 is available!\n\nRelease notes: Fehler behoben',
        title: 'Update Available',
        kind: 'info',
        yesButtonLabel: 'Update',
        noButtonLabel: 'Cancel',
      });
    }
  });

  it('shows the blocking overlay on app-update-required, the built-in text for an empty one', async () => {
    page = await signedIn();
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    await emit(page, 'app-update-required', '<i>Version 1.1.3 wird nicht mehr unterstützt</i>');
    await page.getByText('<i>Version 1.1.3 wird nicht mehr unterstützt</i>').waitFor();
    await emit(page, 'app-update-required', '');
    await page.getByText('This version of quillo is no longer supported. Please download the latest version to continue.').waitFor();
    await page.getByRole('button', { name: 'Download Update' }).click();
    await eventually(async () => (await calls(page)).filter((c) => c.cmd === 'open_url').map((c) => c.args), [{ url: 'https://quillo.app' }]);
  });
});

describe('model overlay', () => {
  const overlay = (p: Page) => p.getByRole('dialog', { name: 'Downloading AI Model' });

  it('is never shown for a present model', async () => {
    page = await signedIn();
    await eventually(async () => (await commands(page)).includes('check_model_status'), true);
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    expect(await overlay(page).count()).toBe(0);
  });

  it('downloads a missing model with progress, listening first, then goes away', async () => {
    page = await signedIn({ check_model_status: { resolve: false }, download_model: { resolve: null, hold: true } });
    await overlay(page).waitFor();
    const events = (await calls(page)).map((c) => (c.cmd === 'plugin:event|listen' ? `listen ${c.args.event}` : c.cmd));
    expect(events.indexOf('listen model-download-progress')).toBeGreaterThan(-1);
    expect(events.indexOf('listen model-download-progress')).toBeLessThan(events.indexOf('download_model'));
    await emit(page, 'model-download-progress', 12.34);
    await expect.poll(() => page.getByTestId('download-percent').textContent()).toBe('12.3%');
    expect(await page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('12.34');
    await page.evaluate(() => (window as unknown as { __quilloFake: { release(c: string): void } }).__quilloFake.release('download_model'));
    await overlay(page).waitFor({ state: 'detached' });
    await eventually(async () => (await calls(page)).some((c) => c.cmd === 'plugin:event|unlisten' && c.args.event === 'model-download-progress'), true);
  });

  it('stays at 0.0 % when the server gives no length', async () => {
    page = await signedIn({ check_model_status: { resolve: false }, download_model: { resolve: null, hold: true } });
    await overlay(page).waitFor();
    expect(await page.getByTestId('download-percent').textContent()).toBe('0.0%');
    const fill = page.locator('[role=progressbar] > div');
    expect(await fill.evaluate((e) => e.style.transform)).toBe('translateX(-100%)');
  });

  it.each([
    ['the check', { check_model_status: { reject: 'disk error' } }, 'Failed to check AI model status.'],
    ['the download', { check_model_status: { resolve: false }, download_model: { reject: 'HTTP 404' } }, 'Failed to download AI model. Please check your internet connection.'],
  ])('shows a failure of %s and blocks the window', async (_name, answers, text) => {
    page = await signedIn(answers);
    await overlay(page).getByText(text).waitFor();
    expect(await overlay(page).evaluate((e) => getComputedStyle(e).position)).toBe('fixed');
    const box = await overlay(page).boundingBox();
    expect(box).toEqual({ x: 0, y: 0, width: 480, height: 800 });
  });
});

describe('dictation views', () => {
  const history = [{ id: 'a1', text: 'Erster Text', timestamp: 1700000000000, duration_ms: 900, word_count: 2 }];

  it('follow the dictation events', async () => {
    page = await signedIn({
      get_platform_modifier_label: { resolve: 'Alt' },
      get_current_shortcut: { resolve: 'Default' },
      get_history: { resolve: [] },
    });
    await page.getByText('Drücke Alt+Q zum Starten').waitFor();
    const heading = page.locator('section[aria-label=Status] h2');
    await emit(page, 'recording-started', null);
    await expect.poll(() => heading.textContent()).toBe('Höre zu...');
    expect(await heading.evaluate((e) => getComputedStyle(e).color)).toBe('rgb(239, 68, 68)');
    // The badge's colour changes over 300 ms.
    await expect.poll(() => page.getByTestId('status-badge').evaluate((e) => getComputedStyle(e).borderTopColor)).toBe('rgb(239, 68, 68)');
    await emit(page, 'recording-finished', 48000);
    await expect.poll(() => heading.textContent()).toBe('Veredele Text...');
    await setAnswer(page, 'get_history', { resolve: [{ ...history[0], text: 'Hallo <b>Welt</b>' }] });
    await emit(page, 'transcription-success', 'Hallo <b>Welt</b>');
    await expect.poll(() => heading.textContent()).toBe('Fertig');
    await page.getByText('Text eingefügt').waitFor();
    expect(await page.getByTestId('newest-text').textContent()).toBe('"Hallo <b>Welt</b>"');
    await page.getByText('Letzte Aufnahme').waitFor();
    expect(await page.locator('b').count()).toBe(0);
    await emit(page, 'injection-error', 'kein Fenster');
    await page.getByText('Injection failed: kein Fenster').waitFor();
    await expect.poll(() => heading.textContent(), { timeout: 5000 }).toBe('Fehler');
  });

  it('copy and edit the last result', async () => {
    page = await signedIn({ get_history: { resolve: history } });
    const card = page.getByTestId('last-transcription');
    await card.getByText('Erster Text').waitFor();
    await card.getByRole('button', { name: 'Kopieren' }).click();
    await card.getByTestId('copied').waitFor();
    await card.getByTestId('copied').waitFor({ state: 'detached', timeout: 4000 });
    await card.getByRole('button', { name: 'Bearbeiten' }).click();
    await card.getByRole('textbox').fill('Erster Text, korrigiert');
    await card.getByRole('button', { name: 'Speichern' }).click();
    await card.getByText('Erster Text, korrigiert').waitFor();
    const cmds = (await calls(page)).filter((c) => c.cmd === 'copy_to_clipboard' || c.cmd === 'update_history_item');
    expect(cmds).toEqual([
      { cmd: 'copy_to_clipboard', args: { text: 'Erster Text' } },
      { cmd: 'update_history_item', args: { id: 'a1', newText: 'Erster Text, korrigiert' } },
    ]);
  });

  it('draw the glow behind them at half opacity', async () => {
    page = await signedIn();
    await page.getByRole('heading', { name: 'Bereit' }).waitFor();
    const glows = await page.evaluate(() =>
      [...document.querySelectorAll('div')]
        .map((el) => getComputedStyle(el))
        .filter((style) => style.filter === 'blur(100px)')
        .map((style) => {
          const alpha = /rgba\([^)]*,\s*([\d.]+)\)/.exec(style.backgroundColor)?.[1] ?? '1';
          return Number(style.opacity) * Number(alpha);
        }),
    );
    expect(glows).toEqual([0.5]);
  });

  it('open the two sheets with their titles', async () => {
    page = await signedIn();
    await page.getByRole('button', { name: 'Einstellungen' }).click();
    await page.getByRole('dialog', { name: 'Einstellungen' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Einstellungen' }).waitFor({ state: 'detached' });
    expect(await page.getByRole('button', { name: 'Profil' }).textContent()).toBe('AN');
    await page.getByRole('button', { name: 'Profil' }).click();
    const sheet = page.getByRole('dialog', { name: 'Profil' });
    await sheet.waitFor();
    const box = await sheet.boundingBox();
    expect(box?.width).toBeCloseTo(300, 0);
  });
});
