// Requests that any web page in the developer's browser, or any local program, can send to the
// backend of `make run`: malformed ones, oversized ones, ones from pages that are not ours.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';
import { createBackend } from '../server.js';
import { start, tempDir } from '../support/server-process.js';

let backend;
before(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillo-backend-state-'));
  backend = await start(dir);
  backend.dir = dir;
});
after(async () => {
  await backend.stop();
  fs.rmSync(backend.dir, { recursive: true, force: true });
});

const MiB = 1024 * 1024;

// Whatever came before, the server still answers.
async function assertServing() {
  const res = await fetch(`${backend.url}/functions/v1/get-legal-content`);
  assert.equal(res.status, 200);
  assert.equal(backend.child.exitCode, null, backend.stderr);
}

// The raw answer's status line to bytes written on a fresh connection.
function rawStatus(bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(new URL(backend.url).port, '127.0.0.1', () => socket.write(bytes));
    let text = '';
    socket.on('data', (c) => {
      text += c;
      if (text.includes('\r\n')) {
        resolve(text.split('\r\n')[0]);
        socket.destroy();
      }
    });
    socket.on('error', reject);
    socket.on('close', () => resolve(text.split('\r\n')[0]));
  });
}

function signUp(body, headers = {}) {
  return fetch(`${backend.url}/auth/v1/signup`, { method: 'POST', headers: { 'content-type': 'text/plain', ...headers }, body });
}

async function signsIn(email, password = 'geheim123') {
  const res = await fetch(`${backend.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  return res.status === 200;
}

test('a malformed request gets 400 and the server goes on', async () => {
  const requests = [
    ['a lone percent sign in a storage key', 'GET /storage/v1/object/public/m/% HTTP/1.1\r\nHost: x\r\n\r\n'],
    ['a cut-off UTF-8 escape in a storage key', 'GET /storage/v1/object/public/models/%E0%A4%A HTTP/1.1\r\nHost: x\r\n\r\n'],
    ['a request target that makes no address', 'GET :99999 HTTP/1.1\r\nHost: x\r\n\r\n'],
  ];
  for (const [name, bytes] of requests) {
    assert.match(await rawStatus(bytes), /^HTTP\/1\.1 400 /, name);
    await assertServing();
  }
  // A realtime frame of no known shape.
  const socket = new WebSocket(`${backend.url.replace('http', 'ws')}/realtime/v1/websocket?vsn=1.0.0`);
  await new Promise((resolve, reject) => socket.on('open', resolve).on('error', reject));
  for (const frame of ['null', '[]', '{"event":"phx_join","payload":{"config":{"postgres_changes":"alle"}}}']) socket.send(frame);
  socket.send(JSON.stringify({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: '1' }));
  const reply = await new Promise((resolve) => socket.once('message', (m) => resolve(JSON.parse(m))));
  assert.equal(reply.event, 'phx_reply');
  socket.close();
  await assertServing();
});

test('a body over 1 MiB gets 413 and nothing of it is stored', async () => {
  const huge = (email, bytes) => JSON.stringify({ email, password: 'geheim123', data: { note: 'x'.repeat(bytes) } });
  // The 70 MB sign-up of a page, sent whole with its length.
  assert.equal((await signUp(huge('gross@example.test', 70 * MiB))).status, 413);
  // The same without a declared length: refused once the limit is passed.
  const chunked = await new Promise((resolve, reject) => {
    const req = http.request(`${backend.url}/auth/v1/signup`, { method: 'POST', headers: { 'content-type': 'text/plain' } }, resolve);
    req.on('error', reject);
    const body = huge('stueck@example.test', 3 * MiB);
    for (let at = 0; at < body.length; at += 64 * 1024) req.write(body.slice(at, at + 64 * 1024));
    req.end();
  });
  chunked.resume();
  assert.equal(chunked.statusCode, 413);
  // A client that asks first is told before it sends any of the body.
  const asked = await new Promise((resolve, reject) => {
    const req = http.request(`${backend.url}/auth/v1/signup`, {
      method: 'POST',
      headers: { 'content-type': 'text/plain', expect: '100-continue', 'content-length': 70 * MiB },
    });
    req.on('continue', () => reject(new Error('the server asked for the body')));
    req.on('response', (res) => {
      res.resume();
      req.destroy();
      resolve(res.statusCode);
    });
    req.on('error', () => {});
    req.flushHeaders();
  });
  assert.equal(asked, 413);

  // Just under the limit is a request like any other.
  assert.equal((await signUp(huge('knapp@example.test', MiB - 1024))).status, 200);
  for (const email of ['gross@example.test', 'stueck@example.test']) assert.equal(await signsIn(email), false, email);
  assert.equal(await signsIn('knapp@example.test'), true);
  assert.ok(fs.statSync(path.join(backend.dir, 'state.json')).size < 2 * MiB);
  await assertServing();
});

test('pages of other origins get no answer; ours get one for their origin', async () => {
  const preflight = (origin) =>
    fetch(`${backend.url}/auth/v1/signup`, {
      method: 'OPTIONS',
      headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type,apikey' },
    });
  for (const origin of ['quillo://localhost', 'http://127.0.0.1:40123', 'http://localhost:5173', 'http://[::1]:8080']) {
    const res = await preflight(origin);
    assert.equal(res.status, 204, origin);
    assert.equal(res.headers.get('access-control-allow-origin'), origin);
    assert.match(res.headers.get('vary'), /Origin/);
    const read = await fetch(`${backend.url}/functions/v1/get-legal-content`, { headers: { origin } });
    assert.equal(read.headers.get('access-control-allow-origin'), origin);
  }
  const foreign = ['https://evil.example', 'null', 'http://127.0.0.1.evil.example', 'http://localhost.evil.example:5173', 'quillo://other', 'https://127.0.0.1:5173'];
  for (const origin of foreign) {
    const res = await preflight(origin);
    assert.equal(res.status, 403, origin);
    assert.equal(res.headers.get('access-control-allow-origin'), null, origin);
    // A simple POST needs no preflight: it is refused before anything is stored.
    const email = `fremd-${foreign.indexOf(origin)}@example.test`;
    const posted = await signUp(JSON.stringify({ email, password: 'geheim123' }), { origin });
    assert.equal(posted.status, 403, origin);
    assert.equal(await signsIn(email), false, origin);
  }
  // The realtime socket alike.
  const opens = (origin) =>
    new Promise((resolve) => {
      const socket = new WebSocket(`${backend.url.replace('http', 'ws')}/realtime/v1/websocket?vsn=1.0.0`, { origin });
      socket.on('open', () => (socket.close(), resolve(true)));
      socket.on('error', () => resolve(false));
    });
  assert.equal(await opens('quillo://localhost'), true);
  assert.equal(await opens('https://evil.example'), false);
  // Programs that are no browser send no origin: the app's native calls, the tests.
  assert.equal((await signUp(JSON.stringify({ email: 'nativ@example.test', password: 'geheim123' }))).status, 200);
});

test('the state it writes always fits what it reads back', async (t) => {
  const dir = tempDir(t);
  const maxStateBytes = 64 * 1024;
  const open = async () => {
    const b = createBackend({ stateDir: dir, maxStateBytes });
    await new Promise((resolve) => b.server.listen(0, '127.0.0.1', resolve));
    return { ...b, url: `http://127.0.0.1:${b.server.address().port}` };
  };
  let full = await open();
  const note = 'x'.repeat(10 * 1024);
  const accepted = [];
  let refused;
  for (let i = 0; !refused; i++) {
    assert.ok(i < 20, 'the state never filled up');
    const email = `voll-${i}@example.test`;
    const res = await fetch(`${full.url}/auth/v1/signup`, { method: 'POST', body: JSON.stringify({ email, password: 'geheim123', data: { note } }) });
    if (res.status === 200) accepted.push(email);
    else refused = { email, status: res.status };
  }
  assert.equal(refused.status, 507);
  assert.ok(accepted.length >= 3);
  assert.ok(fs.statSync(path.join(dir, 'state.json')).size <= maxStateBytes);
  // The refused change is undone in memory too.
  const stored = (b) => [...b.state.auth.users.values()].map((u) => u.email).sort();
  assert.deepEqual(stored(full), [...accepted].sort());
  assert.equal(full.state.tables.rows.profiles.length, accepted.length);
  await full.close();

  full = await open();
  t.after(() => full.close());
  assert.deepEqual(fs.readdirSync(dir), ['state.json'], 'the file was read back, nothing kept aside');
  assert.deepEqual(stored(full), [...accepted].sort());
});

// `fields` with one more member, "deep", whose value makes the body `depth` levels deep.
function nestedBody(fields, depth) {
  const inner = depth - 1;
  return JSON.stringify({ ...fields, deep: '@' }).replace('"@"', `${'['.repeat(inner)}${']'.repeat(inner)}`);
}

test('a body nested deeper than 64 levels gets 400 and nothing of it is stored', async () => {
  const session = await (await signUp(JSON.stringify({ email: 'tief@example.test', password: 'geheim123' }))).json();
  const auth = { authorization: `Bearer ${session.access_token}` };
  const routes = [
    ['sign-up', (i, depth) => signUp(nestedBody({ email: `tief-${i}@example.test`, password: 'geheim123' }, depth)), 200],
    ['table insert', (i, depth) => fetch(`${backend.url}/rest/v1/vocabulary`, { method: 'POST', headers: auth, body: nestedBody({ word: `tief-${i}` }, depth) }), 201],
    ['edge function', (_, depth) => fetch(`${backend.url}/functions/v1/polish-text`, { method: 'POST', headers: auth, body: nestedBody({ text: 'a  b' }, depth) }), 200],
  ];
  // At the limit, just past it, and as deep as a body under the size limit can be.
  const depths = [64, 65, (MiB - 1024) / 2];
  for (const [name, send, ok] of routes) {
    for (const [i, depth] of depths.entries()) {
      const res = await send(i, depth);
      assert.equal(res.status, depth <= 64 ? ok : 400, `${name}, ${depth} deep`);
      await assertServing();
    }
  }
  assert.equal(await signsIn('tief-0@example.test'), true);
  for (const i of [1, 2]) assert.equal(await signsIn(`tief-${i}@example.test`), false);
  const stored = await (await fetch(`${backend.url}/rest/v1/vocabulary?select=word`, { headers: auth })).json();
  assert.deepEqual(stored, [{ word: 'tief-0' }]);
});
