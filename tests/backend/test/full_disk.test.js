// The backend of `make run` on a disk that takes no more: a reply of 200 means stored.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startOnSmallTmpfs } from '../support/small-tmpfs.js';

const json = { 'content-type': 'application/json' };

function signUp(url, email) {
  return fetch(`${url}/auth/v1/signup`, { method: 'POST', headers: json, body: JSON.stringify({ email, password: 'geheim123' }) });
}

function addWord(url, session, word) {
  return fetch(`${url}/rest/v1/vocabulary`, {
    method: 'POST',
    headers: { ...json, authorization: `Bearer ${session.access_token}` },
    body: JSON.stringify({ user_id: session.user.id, word }),
  });
}

async function words(url, session) {
  const res = await fetch(`${url}/rest/v1/vocabulary?select=word`, { headers: { authorization: `Bearer ${session.access_token}` } });
  return (await res.json()).map((r) => r.word);
}

// Each way a save fails, how it breaks the disk and mends it, and the status it answers.
const failures = [
  ['a full disk', 507, (b) => b.fill(), (b) => b.makeRoom()],
  ['a folder that turned read-only', 500, (b) => b.inside('mount', '-o', 'remount,ro', b.folder), (b) => b.inside('mount', '-o', 'remount,rw', b.folder)],
];

for (const [name, status, spoil, mend] of failures) {
  test(`on ${name} a change is answered ${status} and nothing of it is kept`, async (t) => {
    const backend = await startOnSmallTmpfs(t);
    const first = await (await signUp(backend.url, 'ida@example.test')).json();
    assert.equal((await addWord(backend.url, first, 'Quillo')).status, 201);
    const before = fs.readFileSync(path.join(backend.dir, 'state.json'), 'utf8');

    spoil(backend);
    assert.equal((await signUp(backend.url, 'jan@example.test')).status, status);
    assert.equal((await addWord(backend.url, first, 'Tastatur')).status, status);
    const recorded = await fetch(`${backend.url}/functions/v1/record-session`, {
      method: 'POST',
      headers: { authorization: `Bearer ${first.access_token}` },
      body: JSON.stringify({ duration_seconds: 600 }),
    });
    assert.equal(recorded.status, status);
    // Reads go on, and show only what is stored.
    assert.deepEqual(await words(backend.url, first), ['Quillo']);
    assert.equal(fs.readFileSync(path.join(backend.dir, 'state.json'), 'utf8'), before);
    assert.match(backend.stderr, /state\.json not saved/);

    mend(backend);
    // The refused sign-up left no account behind: the address is free.
    const again = await signUp(backend.url, 'jan@example.test');
    assert.equal(again.status, 200);
    assert.deepEqual(await words(backend.url, first), ['Quillo']);
    const profile = await fetch(`${backend.url}/rest/v1/profiles?select=total_minutes_recorded`, { headers: { authorization: `Bearer ${first.access_token}` } });
    assert.deepEqual(await profile.json(), [{ total_minutes_recorded: 0 }]);
    const stored = fs.readFileSync(path.join(backend.dir, 'state.json'), 'utf8');
    assert.ok(stored.includes('jan@example.test'));
    assert.equal(stored.includes('Tastatur'), false);
  });
}

test('with a state file it could not keep aside, every change is refused and none is kept', async (t) => {
  // A mount point cannot be renamed: the unreadable file stays where it is.
  const backend = await startOnSmallTmpfs(t, { prepare: 'printf "kein JSON" > "$1/state.json" && mount --bind "$1/state.json" "$1/state.json"' });
  assert.match(backend.stderr, /nor kept aside/);
  assert.equal((await signUp(backend.url, 'kai@example.test')).status, 500);
  // Not there in memory either: the second try is refused the same way, not as a taken address.
  assert.equal((await signUp(backend.url, 'kai@example.test')).status, 500);
  const signIn = await fetch(`${backend.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: json,
    body: JSON.stringify({ email: 'kai@example.test', password: 'geheim123' }),
  });
  assert.equal(signIn.status, 400);
  // What changes nothing is answered as ever.
  assert.equal((await fetch(`${backend.url}/auth/v1/recover`, { method: 'POST', headers: json, body: JSON.stringify({ email: 'kai@example.test' }) })).status, 200);
  assert.equal(fs.readFileSync(path.join(backend.dir, 'state.json'), 'utf8'), 'kein JSON');
});
