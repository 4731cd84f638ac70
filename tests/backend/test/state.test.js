// The backend as `make run` starts it: its state kept in a folder across restarts, the
// admin API off unless switched on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import { start, tempDir } from '../support/server-process.js';

function client(url) {
  return createClient(url, 'quillo-local-anon-key', { auth: { persistSession: false, autoRefreshToken: false } });
}

async function userOf(url, accessToken) {
  return fetch(`${url}/auth/v1/user`, { headers: { authorization: `Bearer ${accessToken}` } });
}

test('accounts, sessions and tables outlive a restart on the same folder', async (t) => {
  const dir = tempDir(t);
  let backend = await start(dir);
  const first = client(backend.url);
  const up = await first.auth.signUp({ email: 'ida@example.test', password: 'geheim123' });
  assert.equal(up.error, null);
  const session = up.data.session;
  assert.equal((await first.from('vocabulary').insert({ user_id: up.data.user.id, word: 'Quillo' })).error, null);
  const recorded = await fetch(`${backend.url}/functions/v1/record-session`, {
    method: 'POST',
    headers: { authorization: `Bearer ${session.access_token}` },
    body: JSON.stringify({ duration_seconds: 150 }),
  });
  assert.equal(recorded.status, 200);
  await backend.stop();

  backend = await start(dir);
  t.after(() => backend.stop());
  assert.equal((await userOf(backend.url, session.access_token)).status, 200);
  const again = client(backend.url);
  const refreshed = await again.auth.refreshSession({ refresh_token: session.refresh_token });
  assert.equal(refreshed.error, null);
  assert.equal(refreshed.data.user.id, up.data.user.id);
  const words = await again.from('vocabulary').select('word');
  assert.deepEqual(words.data, [{ word: 'Quillo' }]);
  const profile = await again.from('profiles').select('total_minutes_recorded').single();
  assert.deepEqual(profile.data, { total_minutes_recorded: 2 });
  // A refresh token serves once, also across a restart.
  assert.ok((await client(backend.url).auth.refreshSession({ refresh_token: session.refresh_token })).error);

  const signedIn = await client(backend.url).auth.signInWithPassword({ email: 'ida@example.test', password: 'geheim123' });
  assert.equal(signedIn.error, null);
  const wrong = await client(backend.url).auth.signInWithPassword({ email: 'ida@example.test', password: 'geheim124' });
  assert.equal(wrong.error.message, 'Invalid login credentials');
  assert.equal(backend.stderr, '');
});

test('the state file is private and holds neither password nor token in clear', async (t) => {
  const dir = path.join(tempDir(t), 'state');
  fs.mkdirSync(dir, { mode: 0o755 });
  const backend = await start(dir);
  t.after(() => backend.stop());
  const up = await client(backend.url).auth.signUp({ email: 'jan@example.test', password: 'Klartext-Passwort' });
  assert.equal(up.error, null);
  const file = path.join(dir, 'state.json');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
  const text = fs.readFileSync(file, 'utf8');
  assert.match(text, /jan@example\.test/);
  for (const secret of ['Klartext-Passwort', up.data.session.access_token, up.data.session.refresh_token]) {
    assert.equal(text.includes(secret), false, `${secret} is stored in clear`);
  }
  assert.deepEqual(fs.readdirSync(dir), ['state.json']);
});

// What a stored state.json may be instead of the backend's own file.
const badFiles = [
  ['not JSON', (file) => fs.writeFileSync(file, 'kein JSON')],
  ['cut off mid-write', (file, whole) => fs.writeFileSync(file, whole.slice(0, Math.floor(whole.length / 2)))],
  ['JSON of another shape', (file) => fs.writeFileSync(file, JSON.stringify({ version: 1, auth: { users: 'alle' } }))],
  ['a folder', (file) => fs.mkdirSync(path.join(file, 'inside'), { recursive: true })],
  ['a link', (file) => fs.symlinkSync('/etc/hostname', file)],
  ['unreadable', (file, whole) => fs.writeFileSync(file, whole, { mode: 0o000 }), { skip: process.getuid?.() === 0 && 'root reads any file' }],
];

for (const [name, spoil, options] of badFiles) {
  test(`a state file that is ${name} is kept aside and the backend starts empty`, options ?? {}, async (t) => {
    const dir = tempDir(t);
    const file = path.join(dir, 'state.json');
    let backend = await start(dir);
    await client(backend.url).auth.signUp({ email: 'kai@example.test', password: 'geheim123' });
    await backend.stop();
    const whole = fs.readFileSync(file, 'utf8');
    fs.rmSync(file);
    spoil(file, whole);
    const spoiled = fs.lstatSync(file);

    backend = await start(dir);
    t.after(() => backend.stop());
    const lines = backend.stderr.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, backend.stderr);
    const aside = fs.readdirSync(dir).filter((n) => n.startsWith('state.json.corrupt-'));
    assert.equal(aside.length, 1);
    assert.ok(lines[0].includes(path.join(dir, aside[0])), lines[0]);
    const kept = fs.lstatSync(path.join(dir, aside[0]));
    assert.equal(kept.ino, spoiled.ino, 'the bad file itself is what is kept');

    const fresh = await client(backend.url).auth.signUp({ email: 'kai@example.test', password: 'anders123' });
    assert.equal(fresh.error, null);
    assert.ok(fs.readFileSync(file, 'utf8').includes('kai@example.test'));
  });
}

test('a save cut off by kill -9 leaves the last state and no temporary file behind', async (t) => {
  const dir = tempDir(t);
  let backend = await start(dir);
  await client(backend.url).auth.signUp({ email: 'lea@example.test', password: 'geheim123' });
  await backend.stop();
  // What a killed save leaves: its temporary file, half written, beside the intact state.
  const whole = fs.readFileSync(path.join(dir, 'state.json'), 'utf8');
  fs.writeFileSync(path.join(dir, 'state.json.tmp-4242-0a1b2c3d'), whole.slice(0, 40));

  backend = await start(dir);
  t.after(() => backend.stop());
  assert.equal(backend.stderr, '');
  assert.deepEqual(fs.readdirSync(dir), ['state.json']);
  const signedIn = await client(backend.url).auth.signInWithPassword({ email: 'lea@example.test', password: 'geheim123' });
  assert.equal(signedIn.error, null);
});

test('killed while it saves, it keeps every change it acknowledged', async (t) => {
  const dir = tempDir(t);
  let backend = await start(dir);
  const writer = client(backend.url);
  const { data } = await writer.auth.signUp({ email: 'max@example.test', password: 'geheim123' });
  // Writes keep coming until the kill, so that it lands during one of them.
  const acknowledged = [];
  const writes = Array.from({ length: 4 }, async (_, lane) => {
    for (let i = 0; ; i++) {
      const word = `Wort-${lane}-${i}`;
      const { error } = await writer.from('vocabulary').insert({ user_id: data.user.id, word });
      if (error) return;
      acknowledged.push(word);
    }
  });
  while (acknowledged.length < 40) await new Promise((resolve) => setImmediate(resolve));
  backend.child.kill('SIGKILL');
  await Promise.all(writes);
  await backend.stop();

  backend = await start(dir);
  t.after(() => backend.stop());
  assert.equal(backend.stderr, '');
  assert.deepEqual(fs.readdirSync(dir), ['state.json']);
  const reader = client(backend.url);
  assert.equal((await reader.auth.signInWithPassword({ email: 'max@example.test', password: 'geheim123' })).error, null);
  const stored = (await reader.from('vocabulary').select('word')).data.map((r) => r.word);
  for (const word of acknowledged) assert.ok(stored.includes(word), `${word} was acknowledged but is lost`);
});

test('the admin routes answer only when switched on', async (t) => {
  const routes = [
    ['GET', 'log'],
    ['GET', 'profiles'],
    ['POST', 'session'],
    ['POST', 'reset'],
  ];
  const call = (url, [method, route]) =>
    fetch(`${url}/__admin/${route}`, method === 'POST' ? { method, body: JSON.stringify({ email: 'mia@example.test' }) } : {});
  const off = await start(tempDir(t));
  t.after(() => off.stop());
  const on = await start(tempDir(t), { QUILLO_BACKEND_ADMIN: '1' });
  t.after(() => on.stop());
  for (const route of routes) {
    assert.equal((await call(off.url, route)).status, 404, route.join(' '));
    assert.equal((await call(on.url, route)).status, 200, route.join(' '));
  }
  // No account came into being through the closed route.
  const signIn = await client(off.url).auth.signInWithPassword({ email: 'mia@example.test', password: 'password' });
  assert.ok(signIn.error);
});

test('a state holding the deepest body it accepts reads back whole; a deeper file is kept aside', async (t) => {
  const dir = tempDir(t);
  let backend = await start(dir);
  // 64 levels: the body, its "data" and 62 arrays, which the state keeps a few levels further down.
  const data = { deep: '@' };
  const body = JSON.stringify({ email: 'tom@example.test', password: 'geheim123', data }).replace('"@"', `${'['.repeat(62)}${']'.repeat(62)}`);
  assert.equal((await fetch(`${backend.url}/auth/v1/signup`, { method: 'POST', body })).status, 200);
  await backend.stop();

  backend = await start(dir);
  assert.equal(backend.stderr, '');
  assert.deepEqual(fs.readdirSync(dir), ['state.json']);
  const signedIn = await client(backend.url).auth.signInWithPassword({ email: 'tom@example.test', password: 'geheim123' });
  assert.equal(signedIn.error, null);
  assert.equal(JSON.stringify(signedIn.data.user.user_metadata.deep), `${'['.repeat(62)}${']'.repeat(62)}`);
  await backend.stop();

  // The same account with its metadata 200,000 levels deep, as no save of the backend writes it.
  const file = path.join(dir, 'state.json');
  const deep = 200000;
  fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace(/"deep":\[[\[\]]*\]/, `"deep":${'['.repeat(deep)}${']'.repeat(deep)}`));
  backend = await start(dir);
  t.after(() => backend.stop());
  assert.match(backend.stderr, /nested deeper than 128 levels\); kept aside/);
  assert.equal(fs.readdirSync(dir).filter((n) => n.startsWith('state.json.corrupt-')).length, 1);
});
