// The lock through which `make run` (scripts/run-app.sh) takes turns on the backend's port:
// in the user's runtime folder, never through a link, and held by the script alone, so that
// it ends with the script even when the backend and the app outlive it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempDir } from '../support/server-process.js';

const repo = fileURLToPath(new URL('../../../', import.meta.url));

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A checkout whose build is a stand-in for quillo that says its pid and waits; the real
// scripts and local backend.
function checkout(t, port) {
  const root = tempDir(t);
  fs.mkdirSync(path.join(root, 'scripts'));
  for (const name of ['run-app.sh', 'port-lock.sh']) fs.copyFileSync(path.join(repo, 'scripts', name), path.join(root, 'scripts', name));
  fs.mkdirSync(path.join(root, 'build'));
  fs.writeFileSync(path.join(root, 'build', 'CMakeCache.txt'), `QUILLO_BACKEND_URL:STRING=http://127.0.0.1:${port}\nQUILLO_MODEL_URL:STRING=\n`);
  fs.writeFileSync(path.join(root, 'build', 'quillo'), '#!/bin/sh\necho "quillo $$"\nexec sleep 600\n', { mode: 0o755 });
  const backend = path.join(root, 'tests', 'backend');
  fs.mkdirSync(backend, { recursive: true });
  for (const name of ['server.js', 'package.json', 'lib']) fs.cpSync(path.join(repo, 'tests', 'backend', name), path.join(backend, name), { recursive: true });
  fs.symlinkSync(path.join(repo, 'tests', 'backend', 'node_modules'), path.join(backend, 'node_modules'));
  const runtime = path.join(root, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const data = path.join(root, 'data');
  fs.mkdirSync(data);
  return { root, runtime, data };
}

// run-app.sh in a process group of its own, ended with the test.
function runApp(t, { root, runtime, data }) {
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: data, QUILLO_STORAGE_DIR: path.join(root, 'storage') };
  delete env.SUPABASE_URL;
  const child = spawn('bash', [path.join(root, 'scripts', 'run-app.sh')], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      /* the group has ended */
    }
  });
  const run = { child, stdout: '', stderr: '' };
  child.stdout.on('data', (c) => (run.stdout += c));
  child.stderr.on('data', (c) => (run.stderr += c));
  run.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  run.appPid = new Promise((resolve, reject) => {
    child.stdout.on('data', () => {
      const pid = /^quillo (\d+)$/m.exec(run.stdout)?.[1];
      if (pid) resolve(Number(pid));
    });
    run.exited.then((code) => reject(new Error(`run-app.sh ended with ${code}: ${run.stdout}${run.stderr}`)));
  });
  run.appPid.catch(() => {});
  return run;
}

const isFree = (file) => spawnSync('flock', ['-n', file, 'true']).status === 0;
const alive = (pid) => fs.existsSync(`/proc/${pid}`) && !/^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));

test('the lock is in the runtime folder and ends with the script, not with what it started', async (t) => {
  const port = await freePort();
  const tree = checkout(t, port);
  const run = runApp(t, tree);
  const app = await run.appPid;
  const lock = path.join(tree.runtime, `quillo-${port}.lock`);
  assert.ok(fs.lstatSync(lock).isFile(), run.stdout);
  assert.equal(isFree(lock), false, 'the running script holds the lock');
  const backend = await fetch(`http://127.0.0.1:${port}/functions/v1/get-legal-content`);
  assert.equal(backend.status, 200, 'the script started the local backend');

  // Killed as an impatient user kills it: the app and the backend are left running.
  run.child.kill('SIGKILL');
  await run.exited;
  assert.ok(alive(app));
  assert.equal((await fetch(`http://127.0.0.1:${port}/functions/v1/get-legal-content`)).status, 200);
  assert.equal(isFree(lock), true, 'a process the script started still holds the lock');
});

test('a lock file that is a link, or a runtime folder that others can enter, is not used', async (t) => {
  const cases = [
    ['a link at the lock', ({ runtime }, port, target) => fs.symlinkSync(target, path.join(runtime, `quillo-${port}.lock`))],
    ['a runtime folder of mode 755', ({ runtime }) => fs.chmodSync(runtime, 0o755)],
  ];
  for (const [name, spoil] of cases) {
    const port = await freePort();
    const tree = checkout(t, port);
    const target = path.join(tree.root, 'elsewhere');
    spoil(tree, port, target);
    const run = runApp(t, tree);
    const ended = await Promise.race([run.exited.then((code) => ({ code })), run.appPid.then(() => ({ started: true }), () => ({}))]);
    assert.equal(ended.started, undefined, `${name}: the app started`);
    assert.notEqual(await run.exited, 0, name);
    assert.match(run.stderr, /lock/, name);
    assert.equal(fs.existsSync(target), false, `${name}: the link was followed`);
  }
});
