// The local development backend: one HTTP server for the edge functions, public storage,
// auth, tables and the realtime feed, with an admin API for tests under /__admin.
//   QUILLO_BACKEND_PORT  port to listen on (default 54321; 0 picks a free one)
//   QUILLO_STORAGE_DIR   folder of public storage objects (default ./storage)
// Prints "listening <port>" once it accepts connections.
import crypto from 'node:crypto';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Control, applyFailure, sendJson, cors } from './lib/control.js';
import { handleFunction } from './lib/functions.js';
import { handleStorage } from './lib/storage.js';
import { Auth } from './lib/auth.js';
import { Tables } from './lib/tables.js';
import { Realtime } from './lib/realtime.js';

const here = path.dirname(fileURLToPath(import.meta.url));

export function createBackend({ storageDir = path.join(here, 'storage') } = {}) {
  const control = new Control();
  const auth = new Auth();
  const realtime = new Realtime(auth);
  const tables = new Tables((record, old) => realtime.profileUpdated(record, old));
  const state = { auth, tables, control };
  const stalled = new Set();

  // The operation name a test switches: function or table name, "storage", "auth".
  function operationOf(url) {
    const p = url.pathname;
    if (p.startsWith('/functions/v1/')) return p.slice('/functions/v1/'.length);
    if (p.startsWith('/rest/v1/')) return p.slice('/rest/v1/'.length);
    if (p.startsWith('/storage/v1/')) return 'storage';
    if (p.startsWith('/auth/v1/')) return `auth${p.slice('/auth/v1'.length)}`;
    return p;
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const url = new URL(`http://localhost${req.url}`);
      const rawPath = url.pathname;
      // Route "//functions/..." like "/functions/..."; the log keeps the path as sent.
      url.pathname = rawPath.replace(/\/{2,}/g, '/');
      if (url.pathname.startsWith('/__admin/')) return admin(req, url, body, res);
      const op = operationOf(url);
      control.record({ method: req.method, path: rawPath, query: url.search, op, headers: req.headers, body: body.toString('base64'), time: Date.now() });
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors());
        return res.end();
      }
      const behaviour = control.take(op, req.method);
      if (applyFailure(behaviour, res, stalled)) return;
      const p = url.pathname;
      if (p.startsWith('/functions/v1/')) return handleFunction(op, req, body, state, res);
      const storage = /^\/storage\/v1\/object\/public\/([^/]+)\/(.+)$/.exec(p);
      if (storage && (req.method === 'GET' || req.method === 'HEAD')) {
        return handleStorage(storageDir, storage[1], decodeURIComponent(storage[2]), behaviour, res);
      }
      if (p.startsWith('/auth/v1/')) return auth.handle(req, url, body, state, res);
      if (p.startsWith('/rest/v1/')) return tables.handle(req, url, body, auth.userFromRequest(req), res);
      return sendJson(res, 404, { message: 'Not found' });
    });
  });

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/realtime/v1/websocket') return realtime.upgrade(req, socket, head, url);
    socket.destroy();
  });

  function admin(req, url, body, res) {
    const route = url.pathname.slice('/__admin/'.length);
    if (req.method === 'GET' && route === 'log') return sendJson(res, 200, control.log);
    if (req.method === 'GET' && route === 'mails') return sendJson(res, 200, auth.mails);
    if (req.method === 'GET' && route === 'profiles') return sendJson(res, 200, tables.rows.profiles);
    if (req.method === 'GET' && route === 'realtime') return sendJson(res, 200, realtime.listSubscriptions());
    if (req.method === 'POST' && route === 'realtime/drop') return sendJson(res, 200, { dropped: realtime.dropConnections() });
    if (req.method === 'POST' && route === 'session') {
      // A signed-in user for native tests, which have no page to sign in with.
      const input = body.length ? JSON.parse(body.toString('utf8')) : {};
      const email = input.email ?? `user-${auth.users.size + 1}@example.test`;
      let user = [...auth.users.values()].find((u) => u.email === email);
      if (!user) {
        const now = new Date().toISOString();
        user = { id: crypto.randomUUID(), email, password: input.password ?? 'password', user_metadata: {}, created_at: now, updated_at: now };
        auth.users.set(user.id, user);
        tables.createProfile(user.id);
      }
      return sendJson(res, 200, auth.session(user));
    }
    if (req.method === 'POST' && route === 'reset') {
      control.reset();
      for (const res of stalled) res.socket?.destroy();
      return sendJson(res, 200, { ok: true });
    }
    if (req.method === 'POST' && route === 'fail') {
      try {
        control.set(JSON.parse(body.toString('utf8')));
      } catch (e) {
        return sendJson(res, 400, { error: String(e.message ?? e) });
      }
      return sendJson(res, 200, { ok: true });
    }
    return sendJson(res, 404, { error: 'unknown admin route' });
  }

  return {
    server,
    state,
    close() {
      for (const res of stalled) res.socket?.destroy();
      realtime.close();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const port = Number(process.env.QUILLO_BACKEND_PORT ?? 54321);
  const backend = createBackend({ storageDir: process.env.QUILLO_STORAGE_DIR || undefined });
  backend.server.listen(port, '127.0.0.1', () => {
    process.stdout.write(`listening ${backend.server.address().port}\n`);
  });
  const stop = () => backend.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
