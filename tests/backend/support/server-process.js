// server.js as `make run` starts it, in a child process, for the tests that need the real one.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const server = fileURLToPath(new URL('../server.js', import.meta.url));

export function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillo-backend-state-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// server.js on a free port; resolves once it listens, with what it wrote to stderr so far.
// `launcher` is a command line that ends by running the command given after it.
export function start(stateDir, env = {}, launcher = []) {
  const [command, ...args] = [...launcher, process.execPath, server];
  const child = spawn(command, args, {
    env: { ...process.env, QUILLO_BACKEND_PORT: '0', QUILLO_BACKEND_STATE_DIR: stateDir, QUILLO_BACKEND_ADMIN: '', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const running = { child, stderr: '' };
  child.stderr.on('data', (c) => (running.stderr += c));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  running.stop = () => (child.kill('SIGTERM'), exited);
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const port = /listening (\d+)/.exec(out)?.[1];
      if (port) resolve({ ...running, url: `http://127.0.0.1:${port}`, get stderr() { return running.stderr; } });
    });
    exited.then((code) => reject(new Error(`server.js ended with ${code}: ${running.stderr}`)));
  });
}
