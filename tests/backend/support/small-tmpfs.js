// server.js with its state folder on a small tmpfs: a real full disk. The mount lives in a
// mount namespace of the server alone (in a user namespace, for users without the right to
// mount); the test reaches the folder through /proc/<pid>/root.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { start, tempDir } from './server-process.js';

// `prepare` is shell run in the namespace once the tmpfs is mounted on "$1", before the server starts.
export async function startOnSmallTmpfs(t, { bytes = 256 * 1024, prepare = ':' } = {}) {
  const dir = path.join(tempDir(t), 'state');
  fs.mkdirSync(dir);
  const script = `mount -t tmpfs -o size=${bytes},mode=0700 tmpfs "$1" && { ${prepare}; } && shift && exec "$@"`;
  const backend = await start(dir, {}, ['unshare', '--map-current-user', '--mount', '--', 'sh', '-c', script, 'sh', dir]);
  t.after(() => backend.stop());
  // What the test sees of the folder: the server's own view of it.
  const seen = `/proc/${backend.child.pid}/root${dir}`;
  const filler = path.join(seen, '.filler');
  return {
    ...backend,
    get stderr() {
      return backend.stderr;
    },
    folder: dir, // as the server names it
    dir: seen, // as the test reaches it
    // Writes until the file system has no block left.
    fill() {
      const fd = fs.openSync(filler, 'a');
      const block = Buffer.alloc(64 * 1024, 'f');
      try {
        for (;;) fs.writeSync(fd, block);
      } catch (e) {
        if (e.code !== 'ENOSPC') throw e;
      } finally {
        fs.closeSync(fd);
      }
    },
    makeRoom() {
      fs.rmSync(filler, { force: true });
    },
    // Runs `command` in the server's namespaces, e.g. to make the folder read-only.
    inside(...command) {
      execFileSync('nsenter', ['-t', String(backend.child.pid), '-U', '-m', '--preserve-credentials', '--', ...command]);
    },
  };
}
