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
import { Control, applyFailure, sendJson } from './lib/control.js';
import { corsHeaders, isAllowedOrigin } from './lib/origins.js';
import { handleFunction } from './lib/functions.js';
import { handleStorage } from './lib/storage.js';
import { Auth } from './lib/auth.js';
import { Tables } from './lib/tables.js';
import { Realtime } from './lib/realtime.js';
import { StateFile } from './lib/stateFile.js';
import { parseBody } from './lib/json.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const STATE_VERSION = 1;
// Far above any request of the app or its pages; larger bodies are refused before they are read.
const MAX_BODY_BYTES = 1024 * 1024;
const tooLarge = { message: `Request body larger than ${MAX_BODY_BYTES} bytes` };
const READ_ONLY = new Set(['GET', 'HEAD', 'OPTIONS']);

// Without `stateDir` the state lives in memory only; `maxStateBytes` is the most that the
// state file may hold (a test lowers it).
export function createBackend({ storageDir = path.join(here, 'storage'), stateDir = null, admin: adminRoutes = false, maxStateBytes } = {}) {
  const control = new Control();
  const auth = new Auth();
  const realtime = new Realtime(auth);
  // Subscribers hear of a change once it is stored, and never of one that is undone.
  let unheard = [];
  const tables = new Tables((record, old) => unheard.push(() => realtime.profileUpdated(record, old)));
  const state = { auth, tables, control };
  const stalled = new Set();

  const stateFile = stateDir ? new StateFile(stateDir, { maxBytes: maxStateBytes }) : null;
  const empty = JSON.stringify({ version: STATE_VERSION, auth: auth.snapshot(), tables: tables.snapshot() });
  const restore = (value) => {
    if (value?.version !== STATE_VERSION) throw new Error('not a state file of this backend');
    const restored = { auth: Auth.parseSnapshot(value.auth), tables: Tables.parseSnapshot(value.tables) };
    Object.assign(auth, restored.auth);
    Object.assign(tables, restored.tables);
  };
  stateFile?.load(restore, empty);
  // Null once the state in memory is on disk. Else why not, and the change is undone: what
  // is in memory is what is stored.
  const persist = () => {
    const failure = stateFile?.save({ version: STATE_VERSION, auth: auth.snapshot(), tables: tables.snapshot() }) ?? null;
    if (failure) restore(JSON.parse(stateFile.last));
    const told = failure ? [] : unheard;
    unheard = [];
    for (const tell of told) tell();
    return failure;
  };

  // The operation name a test switches: function or table name, "storage", "auth".
  function operationOf(url) {
    const p = url.pathname;
    if (p.startsWith('/functions/v1/')) return p.slice('/functions/v1/'.length);
    if (p.startsWith('/rest/v1/')) return p.slice('/rest/v1/'.length);
    if (p.startsWith('/storage/v1/')) return 'storage';
    if (p.startsWith('/auth/v1/')) return `auth${p.slice('/auth/v1'.length)}`;
    return p;
  }

  function handle(req, res, body) {
    let url;
    try {
      url = new URL(`http://localhost${req.url}`);
    } catch {
      return sendJson(res, 400, { message: 'Malformed request target' });
    }
    const rawPath = url.pathname;
    // Route "//functions/..." like "/functions/..."; the log keeps the path as sent.
    url.pathname = rawPath.replace(/\/{2,}/g, '/');
    const changes = !READ_ONLY.has(req.method);
    if (adminRoutes && url.pathname.startsWith('/__admin/')) {
      if (changes) persistBeforeReply(res, persist);
      return admin(req, url, body, res).catch((e) => internalError(res, e));
    }
    const op = operationOf(url);
    control.record({ method: req.method, path: rawPath, query: url.search, op, headers: req.headers, body: body.toString('base64'), time: Date.now() });
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      return res.end();
    }
    const behaviour = control.take(op, req.method);
    if (applyFailure(behaviour, res, stalled)) return;
    // The switches above change nothing; what follows may.
    if (changes) persistBeforeReply(res, persist);
    const p = url.pathname;
    if (p.startsWith('/functions/v1/')) return handleFunction(op, req, body, state, res);
    const storage = /^\/storage\/v1\/object\/public\/([^/]+)\/(.+)$/.exec(p);
    if (storage && (req.method === 'GET' || req.method === 'HEAD')) {
      let objectPath;
      try {
        objectPath = decodeURIComponent(storage[2]);
      } catch {
        return sendJson(res, 400, { statusCode: '400', error: 'InvalidKey', message: 'Invalid key' });
      }
      return handleStorage(storageDir, storage[1], objectPath, behaviour, res);
    }
    if (p.startsWith('/auth/v1/')) return auth.handle(req, url, body, state, res).catch((e) => internalError(res, e));
    if (p.startsWith('/rest/v1/')) return tables.handle(req, url, body, auth.userFromRequest(req), res);
    return sendJson(res, 404, { message: 'Not found' });
  }

  // The tests' admin routes carry replies of whatever size a test chooses.
  const bodyLimit = (req) => (adminRoutes && req.url.startsWith('/__admin/') ? Infinity : MAX_BODY_BYTES);

  const server = http.createServer((req, res) => {
    const origin = req.headers.origin;
    const allowed = isAllowedOrigin(origin);
    if (allowed) for (const [name, value] of Object.entries(corsHeaders(origin))) res.setHeader(name, value);
    readBody(req, res, bodyLimit(req), (body) => {
      if (!allowed) return sendJson(res, 403, { message: 'Origin not allowed' });
      try {
        handle(req, res, body);
      } catch (e) {
        internalError(res, e);
      }
    });
  });
  // A client that waits for "100 Continue" before a body over the limit sends none of it.
  server.on('checkContinue', (req, res) => {
    if (Number(req.headers['content-length']) > bodyLimit(req)) return sendJson(res, 413, tooLarge);
    res.writeContinue();
    server.emit('request', req, res);
  });

  server.on('upgrade', (req, socket, head) => {
    let url;
    try {
      url = new URL(req.url, 'http://localhost');
    } catch {
      url = null;
    }
    if (url?.pathname !== '/realtime/v1/websocket' || !isAllowedOrigin(req.headers.origin)) {
      socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    realtime.upgrade(req, socket, head, url);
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
      const input = body.length ? parseBody(body) : {};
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
        control.set(parseBody(body));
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

// Hands the body to `use` once it is complete. One over the limit is dropped as it arrives
// and answered with 413 once the client has sent it: a client still sending when the answer
// comes may see a broken connection instead (the server's request time-out ends an endless one).
function readBody(req, res, limit, use) {
  let chunks = Number(req.headers['content-length']) > limit ? null : [];
  let size = 0;
  req.on('data', (chunk) => {
    if (!chunks) return;
    size += chunk.length;
    if (size <= limit) chunks.push(chunk);
    else chunks = null;
  });
  req.on('end', () => (chunks ? use(Buffer.concat(chunks)) : sendJson(res, 413, tooLarge)));
}

// Every change is on disk before the reply that reports it goes out. A change that could not
// be saved is undone, and the reply says so instead.
function persistBeforeReply(res, persist) {
  const writeHead = res.writeHead.bind(res);
  const end = res.end.bind(res);
  let head = null;
  res.writeHead = (...args) => {
    head = args;
    return res;
  };
  res.end = (...args) => {
    res.writeHead = writeHead;
    res.end = end;
    const failure = persist();
    if (failure) return sendJson(res, failure.status, { message: failure.message });
    if (head) writeHead(...head);
    return end(...args);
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
