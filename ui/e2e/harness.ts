import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export const chromiumPath = '/usr/bin/chromium';
const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const types: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
};

// Serves the built page the way the shell does: known files as they are, any other path
// answered with index.html.
export async function servePage(dir: string) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    let file = path.join(dir, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) file = path.join(dir, 'index.html');
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return { origin, close: () => new Promise<void>((resolve) => server.close(() => resolve())) };
}

export type Answer = { resolve?: unknown; reject?: string; channel?: unknown[]; emit?: [string, unknown][]; hold?: boolean };
export type Answers = Record<string, Answer>;

const fakeBridgeSource = readFileSync(path.join(import.meta.dirname, 'fakeBridge.js'), 'utf8').trim().replace(/;$/, '');

// One browser with a fresh profile per test file; one context per test.
export async function startBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'quillo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    viewport: { width: 480, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export interface PageOptions {
  answers?: Answers;
  native?: boolean;
  session?: object;
  // Timers and Date under the test's control (page.clock), from before the page's scripts.
  fakeClock?: boolean;
  // Routes and listeners that must be in place before the page loads.
  beforeLoad?: (page: Page) => Promise<void>;
}

// A build setting as the page is built with it: from the environment, else from ui/.env.
export function buildSetting(name: string): string {
  const env = readFileSync(path.resolve(import.meta.dirname, '../.env'), 'utf8');
  return process.env[name] ?? new RegExp(`^${name}=(.*)$`, 'm').exec(env)![1];
}
export const builtUrl = buildSetting('VITE_BACKEND_URL').replace(/\/+$/, '');

// Where the backend client keeps its session: named after the first label of the backend's host.
export const storageKey = `sb-${new URL(builtUrl).hostname.split('.')[0]}-auth-token`;

// A page with what it threw and what it wrote to its console.
export type WatchedPage = Page & { errors: string[]; console: string[] };

export async function openPage(context: BrowserContext, url: string, options: PageOptions = {}): Promise<WatchedPage> {
  const page = (await context.newPage()) as WatchedPage;
  page.setDefaultTimeout(8000);
  page.errors = [];
  page.console = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => page.console.push(m.text()));
  if (options.native !== false) await page.addInitScript(`(${fakeBridgeSource})(${JSON.stringify(options.answers ?? {})})`);
  await page.addInitScript(
    ([key, session]) => {
      if (session) localStorage.setItem(key as string, JSON.stringify(session));
      else localStorage.removeItem(key as string);
    },
    [storageKey, options.session ?? null] as const,
  );
  if (options.fakeClock) await page.clock.install();
  await options.beforeLoad?.(page);
  // The first load of a fresh browser can take long on a busy machine; it is no assertion.
  await page.goto(url, { timeout: 30000 });
  return page;
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export async function calls(page: Page): Promise<Call[]> {
  return page.evaluate(() => (window as unknown as { __quilloFake: { calls: Call[] } }).__quilloFake.calls);
}

export async function logs(page: Page): Promise<string[]> {
  return (await calls(page)).filter((c) => c.cmd === 'log_msg').map((c) => c.args.msg as string);
}

export async function emit(page: Page, event: string, payload: unknown) {
  await page.evaluate(([e, p]) => window.__quillo!._dispatch(e as string, p), [event, payload] as const);
}

export async function setAnswer(page: Page, cmd: string, answer: Answer) {
  await page.evaluate(([c, a]) => {
    (window as unknown as { __quilloFake: { answers: Answers } }).__quilloFake.answers[c as string] = a as Answer;
  }, [cmd, answer] as const);
}

// A session as the backend client stores it, valid for an hour.
export function storedSession(token = 'stored-access-token', email = 'anna@example.test') {
  const now = Math.floor(Date.now() / 1000);
  return {
    access_token: token,
    token_type: 'bearer',
    expires_in: 3600,
    expires_at: now + 3600,
    refresh_token: 'stored-refresh-token',
    user: {
      id: '6b1e2f4a-0c3d-4e5f-8a9b-0c1d2e3f4a5b',
      aud: 'authenticated',
      role: 'authenticated',
      email,
      app_metadata: { provider: 'email' },
      user_metadata: {},
      created_at: new Date().toISOString(),
    },
  };
}
