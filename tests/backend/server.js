// The local development backend: one HTTP server for the edge functions, public storage,
// auth, tables and the realtime feed, with an admin API for tests under /__admin.
//   QUILLO_BACKEND_PORT       port to listen on (default 54321; 0 picks a free one)
//   QUILLO_STORAGE_DIR        folder of public storage objects (default ./storage)
//   QUILLO_BACKEND_STATE_DIR  folder of state.json, the accounts, sessions and tables
//                             (default $XDG_DATA_HOME/quillo-local-backend)
//   QUILLO_BACKEND_ADMIN=1    answers the admin API; without it those routes are not found,
//                             since one of them hands out a session for any stored e-mail
// Prints "listening <port>" once it accepts connections.
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Control, applyFailure, sendJson, cors } from './lib/control.js';
import { handleFunction } from './lib/functions.js';
import { handleStorage } from './lib/storage.js';
import { Auth } from './lib/auth.js';
import { Tables } from './lib/tables.js';
import { Realtime } from './lib/realtime.js';
import { StateFile } from './lib/stateFile.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const STATE_VERSION = 1;

// Without `stateDir` the state lives in memory only.
export function createBackend({ storageDir = path.join(here, 'storage'), stateDir = null, admin: adminRoutes = false } = {}) {
  const control = new Control();
  const auth = new Auth();
  const realtime = new Realtime(auth);
  const tables = new Tables((record, old) => realtime.profileUpdated(record, old));
  const state = { auth, tables, control };
  const stalled = new Set();

  const stateFile = stateDir ? new StateFile(stateDir) : null;
  stateFile?.load((value) => {
    if (value?.version !== STATE_VERSION) throw new Error('not a state file of this backend');
    const restored = { auth: Auth.parseSnapshot(value.auth), tables: Tables.parseSnapshot(value.tables) };
    Object.assign(auth, restored.auth);
    Object.assign(tables, restored.tables);
  });
  const persist = () => stateFile?.save({ version: STATE_VERSION, auth: auth.snapshot(), tables: tables.snapshot() });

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
      // Every change is on disk before the reply that reports it goes out.
      const end = res.end.bind(res);
      res.end = (...args) => {
        persist();
        return end(...args);
      };
      const url = new URL(`http://localhost${req.url}`);
      const rawPath = url.pathname;
      // Route "//functions/..." like "/functions/..."; the log keeps the path as sent.
      url.pathname = rawPath.replace(/\/{2,}/g, '/');
      if (adminRoutes && url.pathname.startsWith('/__admin/')) return admin(req, url, body, res).catch((e) => internalError(res, e));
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
      if (p.startsWith('/auth/v1/')) return auth.handle(req, url, body, state, res).catch((e) => internalError(res, e));
      if (p.startsWith('/rest/v1/')) return tables.handle(req, url, body, auth.userFromRequest(req), res);
      return sendJson(res, 404, { message: 'Not found' });
    });
  });

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/realtime/v1/websocket') return realtime.upgrade(req, socket, head, url);
    socket.destroy();
  });

  async function admin(req, url, body, res) {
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
      let user = auth.findByEmail(email);
      if (!user) {
        user = (await auth.createUser(email, input.password ?? 'password')) ?? auth.findByEmail(email);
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

function internalError(res, error) {
  process.stderr.write(`local backend: ${error?.stack ?? error}\n`);
  if (!res.headersSent) sendJson(res, 500, { message: 'Internal error' });
}

// The user's data directory: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
function defaultStateDir() {
  const data = process.env.XDG_DATA_HOME;
  const base = data && path.isAbsolute(data) ? data : path.join(os.homedir(), '.local', 'share');
  return path.join(base, 'quillo-local-backend');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const port = Number(process.env.QUILLO_BACKEND_PORT ?? 54321);
  const stateDir = process.env.QUILLO_BACKEND_STATE_DIR || defaultStateDir();
  let backend;
  try {
    backend = createBackend({ storageDir: process.env.QUILLO_STORAGE_DIR || undefined, stateDir, admin: process.env.QUILLO_BACKEND_ADMIN === '1' });
  } catch (e) {
    process.stderr.write(`local backend: cannot keep its state in ${stateDir}: ${e.message}\n`);
    process.exit(1);
  }
  backend.server.listen(port, '127.0.0.1', () => {
    process.stdout.write(`listening ${backend.server.address().port}\n`);
  });
  const stop = () => backend.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
