// The stand-in spoken to by the real backend client library, as the web UI uses it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { createBackend } from '../server.js';

let backend;
let url;

before(async () => {
  backend = createBackend({ admin: true });
  await new Promise((resolve) => backend.server.listen(0, '127.0.0.1', resolve));
  url = `http://127.0.0.1:${backend.server.address().port}`;
});

after(() => backend.close());

function client() {
  return createClient(url, 'quillo-local-anon-key', {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
}

test('sign-up, sign-in, refresh, user, password change, recovery mail and sign-out', async () => {
  const supabase = client();
  const up = await supabase.auth.signUp({ email: 'Anna@Example.test', password: 'geheim123', options: { data: { name: 'Anna' } } });
  assert.equal(up.error, null);
  assert.equal(up.data.user.email, 'anna@example.test');
  assert.ok(up.data.session.access_token);

  const again = await supabase.auth.signUp({ email: 'anna@example.test', password: 'geheim123' });
  assert.match(again.error.message, /already registered/);

  const wrong = await supabase.auth.signInWithPassword({ email: 'anna@example.test', password: 'falsch' });
  assert.equal(wrong.error.message, 'Invalid login credentials');

  const signedIn = await supabase.auth.signInWithPassword({ email: 'anna@example.test', password: 'geheim123' });
  assert.equal(signedIn.error, null);
  assert.deepEqual(signedIn.data.user.user_metadata, { name: 'Anna' });

  const refreshed = await supabase.auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.access_token, signedIn.data.session.access_token);

  const user = await supabase.auth.getUser();
  assert.equal(user.data.user.id, up.data.user.id);

  const changed = await supabase.auth.updateUser({ password: 'neu-geheim' });
  assert.equal(changed.error, null);

  const mail = await supabase.auth.resetPasswordForEmail('anna@example.test', { redirectTo: 'https://quillo.example/reset-password' });
  assert.equal(mail.error, null);
  assert.deepEqual(backend.state.auth.mails.at(-1), { email: 'anna@example.test', redirect_to: 'https://quillo.example/reset-password' });

  assert.equal((await supabase.auth.signOut()).error, null);
  const old = await client().auth.signInWithPassword({ email: 'anna@example.test', password: 'geheim123' });
  assert.ok(old.error);
  const fresh = await client().auth.signInWithPassword({ email: 'anna@example.test', password: 'neu-geheim' });
  assert.equal(fresh.error, null);
});

test('vocabulary, profiles and feedback tables', async () => {
  const supabase = client();
  const { data } = await supabase.auth.signUp({ email: 'ben@example.test', password: 'geheim123' });
  const userId = data.user.id;

  const inserted = await supabase.from('vocabulary').insert({ user_id: userId, word: 'Quillo' }).select();
  assert.equal(inserted.error, null);
  assert.equal(inserted.data[0].word, 'Quillo');

  const duplicate = await supabase.from('vocabulary').insert({ user_id: userId, word: 'Quillo' });
  assert.equal(duplicate.error.code, '23505');

  const bulk = await supabase
    .from('vocabulary')
    .upsert([{ user_id: userId, word: 'Quillo' }, { user_id: userId, word: 'Köln' }], { onConflict: 'user_id,word', ignoreDuplicates: true });
  assert.equal(bulk.error, null);
  const req = backend.state.control.log.at(-1);
  assert.equal(new URLSearchParams(req.query).get('on_conflict'), 'user_id,word');
  assert.match(req.headers.prefer, /resolution=ignore-duplicates/);

  const list = await supabase.from('vocabulary').select('*').eq('user_id', userId).order('created_at', { ascending: false });
  assert.equal(list.error, null);
  assert.deepEqual(list.data.map((r) => r.word).sort(), ['Köln', 'Quillo']);

  const removed = await supabase.from('vocabulary').delete().eq('id', inserted.data[0].id);
  assert.equal(removed.error, null);
  const left = await supabase.from('vocabulary').select('word');
  assert.deepEqual(left.data, [{ word: 'Köln' }]);

  const profile = await supabase.from('profiles').select('trees_planted, total_minutes_recorded').eq('id', userId).single();
  assert.equal(profile.error, null);
  assert.deepEqual(profile.data, { trees_planted: 0, total_minutes_recorded: 0 });

  const feedback = await supabase.from('feedback').insert({ user_id: userId, type: 'bug', message: 'Hallo', context: { page: 'settings' } });
  assert.equal(feedback.error, null);
  assert.equal(backend.state.tables.rows.feedback.at(-1).message, 'Hallo');

  const signedOut = await client().from('vocabulary').insert({ user_id: userId, word: 'x' });
  assert.ok(signedOut.error);
});

test('edge functions through the client', async () => {
  const supabase = client();
  await supabase.auth.signUp({ email: 'cara@example.test', password: 'geheim123' });

  const polished = await supabase.functions.invoke('polish-text', { body: { context: '', text: '  viel   Raum \n hier ' } });
  assert.equal(polished.error, null);
  assert.deepEqual(polished.data, { polished_text: 'viel Raum hier' });

  const legal = await supabase.functions.invoke('get-legal-content');
  assert.equal(legal.error, null);
  assert.deepEqual(Object.keys(legal.data).sort(), ['impressum', 'privacy', 'terms']);

  backend.state.control.set({ op: 'translate-text', mode: '426', body: 'Update', times: 1 });
  const blocked = await supabase.functions.invoke('translate-text', { body: { target_lang: 'en', text: 'Hallo' } });
  assert.equal(blocked.error.context.status, 426);

  const gone = await supabase.functions.invoke('delete-account', { body: { confirm: true } });
  assert.equal(gone.error, null);
  const signIn = await client().auth.signInWithPassword({ email: 'cara@example.test', password: 'geheim123' });
  assert.ok(signIn.error);
});

test('a recorded session arrives on the profiles change feed', async () => {
  const supabase = client();
  const { data } = await supabase.auth.signUp({ email: 'dora@example.test', password: 'geheim123' });
  const userId = data.user.id;
  supabase.realtime.setAuth(data.session.access_token);

  const update = new Promise((resolve) => {
    const channel = supabase
      .channel('profile-changes')
      .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'profiles', filter: `id=eq.${userId}` }, (payload) =>
        resolve({ payload, channel }),
      )
      .subscribe(async (status) => {
        if (status === 'SUBSCRIBED') {
          const res = await fetch(`${url}/functions/v1/record-session`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${data.session.access_token}` },
            body: JSON.stringify({ duration_seconds: 125 }),
          });
          assert.equal(res.status, 200);
        }
      });
  });
  const { payload, channel } = await update;
  assert.equal(payload.eventType, 'UPDATE');
  assert.equal(payload.new.id, userId);
  assert.equal(payload.new.total_minutes_recorded, 2);
  await supabase.removeChannel(channel);
  supabase.realtime.disconnect();
});

test('switches: a write-only refusal, a chosen reply, the feed listed and cut', async () => {
  const admin = (route, body) =>
    fetch(`${url}/__admin/${route}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
  const supabase = client();
  const { data } = await supabase.auth.signUp({ email: 'emil@example.test', password: 'geheim123' });
  await admin('fail', { op: 'vocabulary', method: 'POST', mode: 'error', status: 403, contentType: 'application/json', body: { code: '42501', message: 'row-level security' } });
  const refused = await supabase.from('vocabulary').insert({ user_id: data.user.id, word: 'Helm' });
  assert.equal(refused.error.code, '42501');
  const read = await supabase.from('vocabulary').select('word');
  assert.equal(read.error, null);
  assert.deepEqual(read.data, []);

  await admin('fail', { op: 'get-legal-content', mode: 'reply', body: { impressum: '# Anders' }, times: 1 });
  assert.deepEqual((await supabase.functions.invoke('get-legal-content')).data, { impressum: '# Anders' });
  assert.match((await supabase.functions.invoke('get-legal-content')).data.impressum, /^# Impressum/);

  supabase.realtime.setAuth(data.session.access_token);
  const filter = `id=eq.${data.user.id}`;
  await new Promise((resolve) =>
    supabase
      .channel('profile-changes')
      .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'profiles', filter }, () => {})
      .subscribe((status) => status === 'SUBSCRIBED' && resolve()),
  );
  assert.deepEqual(await admin('realtime'), [
    { topic: 'realtime:profile-changes', event: 'UPDATE', schema: 'public', table: 'profiles', filter, userId: data.user.id },
  ]);
  assert.deepEqual(await admin('realtime/drop', {}), { dropped: 1 });
  // The socket's close reaches the server a moment later, well before the client's first reconnect.
  let left = await admin('realtime');
  for (let i = 0; i < 25 && left.length > 0; i++) left = await new Promise((r) => setTimeout(r, 20)).then(() => admin('realtime'));
  assert.deepEqual(left, []);
  supabase.realtime.disconnect();
  await admin('reset', {});
});
