import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { BrowserContext } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';
import { buildSetting, builtUrl, servePage, startBrowser } from './harness';

// The local development backend of the repository; another checkout's can be named instead.
export const standInPath =
  process.env.QUILLO_BACKEND_SERVER ?? path.resolve(import.meta.dirname, '../../tests/backend/server.js');
export const standInPresent = existsSync(standInPath);
export const anonKey = buildSetting('VITE_BACKEND_ANON_KEY');

// Each stand-in starts with fresh state in a folder of its own, its admin API on.
export function startStandIn(): Promise<{ child: ChildProcess; origin: string }> {
  const stateDir = mkdtempSync(path.join(tmpdir(), 'quillo-backend-state-'));
  const child = spawn(process.execPath, [standInPath], {
    env: { ...process.env, QUILLO_BACKEND_PORT: '0', QUILLO_BACKEND_STATE_DIR: stateDir, QUILLO_BACKEND_ADMIN: '1' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  child.on('exit', () => rmSync(stateDir, { recursive: true, force: true }));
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

// The page is built for the default address; its requests go to this run's stand-in.
// Its realtime socket connects to the stand-in directly (both are on loopback): a routed
// socket would have to relay every frame through the test.
export async function routeToStandIn(context: BrowserContext, origin: string) {
  await context.route(builtUrl + '/**', async (route) => {
    const response = await route.fetch({ url: route.request().url().replace(builtUrl, origin) });
    await route.fulfill({ response });
  });
  await context.addInitScript(
    ([from, to]) => {
      const Socket = window.WebSocket;
      window.WebSocket = class extends Socket {
        constructor(url: string | URL, protocols?: string | string[]) {
          super(String(url).replace(from, to), protocols);
        }
      };
    },
    [builtUrl.replace(/^http/, 'ws'), origin.replace(/^http/, 'ws')] as const,
  );
}

export async function admin(origin: string, route: string, body?: object) {
  const response = await fetch(`${origin}/__admin/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
  return response.json();
}

// A session that the stand-in accepts (the account is made on first use): it checks a
// stored session when the page starts.
export async function knownSession(origin: string, email = 'anna@example.test') {
  return admin(origin, 'session', { email });
}

export interface StandInSession {
  backend: Awaited<ReturnType<typeof startStandIn>>;
  site: Awaited<ReturnType<typeof servePage>>;
  browser: Awaited<ReturnType<typeof startBrowser>>;
}

// The stand-in, the built page and a browser routed to the stand-in, for one describe block.
export function useStandInSession(): StandInSession {
  const session = {} as StandInSession;
  beforeAll(async () => {
    session.backend = await startStandIn();
    session.site = await servePage(inject('pageDir'));
    session.browser = await startBrowser();
    await routeToStandIn(session.browser.context, session.backend.origin);
  });
  afterAll(async () => {
    await session.browser?.close();
    await session.site?.close();
    session.backend?.child.kill();
  });
  return session;
}
