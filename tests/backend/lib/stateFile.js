// The backend's state on disk: one JSON file, rewritten whole after each change (a temporary
// file in the same folder, fsync, rename), mode 0600 in a folder of mode 0700. A file that
// cannot be read or parsed is renamed aside with one line on stderr, so nothing is lost and
// the backend starts empty. A state larger than the file may be when read is never written.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { MAX_DEPTH, parseJson } from './json.js';

// Far above what a development machine's accounts and tables reach.
const MAX_BYTES = 64 * 1024 * 1024;
// The state holds request bodies a few levels down: twice a body's limit reads back
// whatever the backend wrote.
const MAX_STATE_DEPTH = 2 * MAX_DEPTH;

export class StateFile {
  constructor(dir, { name = 'state.json', maxBytes = MAX_BYTES } = {}) {
    this.dir = dir;
    this.name = name;
    this.file = path.join(dir, name);
    this.maxBytes = maxBytes;
    this.saving = true;
    this.last = null; // the text of the state in force: on disk, or the empty one
  }

  // Hands the stored value to `restore`, which throws on a value it cannot use; such a
  // value is kept aside like an unreadable file, and the state in force is `emptyText`.
  load(restore, emptyText) {
    this.last = emptyText;
    fs.mkdirSync(this.dir, { recursive: true, mode: 0o700 });
    fs.chmodSync(this.dir, 0o700);
    this.removeLeftovers();
    let text;
    try {
      text = readRegularFile(this.file, this.maxBytes);
    } catch (e) {
      if (e.code !== 'ENOENT') this.keepAside(e.message);
      return;
    }
    try {
      restore(parseJson(text, MAX_STATE_DEPTH));
      this.last = text;
    } catch (e) {
      this.keepAside(e.message);
    }
  }

  // Writes `value` unless it is what the file already holds. Null once it is on disk, else
  // why not, with the status that tells a client so: 507 when the state is larger than the
  // file may be or the disk or quota is full, 500 for other failures and while a file that
  // could not be kept aside forbids saving.
  save(value) {
    const text = JSON.stringify(value);
    if (text === this.last) return null;
    if (!this.saving) return { status: 500, message: 'The local backend cannot save its state (see its log); the change was not made' };
    if (Buffer.byteLength(text) > this.maxBytes) return { status: 507, message: 'The local backend holds as much as it can keep; the change was not made' };
    const temp = path.join(this.dir, `${this.name}.tmp-${process.pid}-${crypto.randomBytes(4).toString('hex')}`);
    try {
      const fd = fs.openSync(temp, fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW, 0o600);
      try {
        fs.writeFileSync(fd, text);
        fs.fsyncSync(fd);
      } finally {
        fs.closeSync(fd);
      }
      fs.renameSync(temp, this.file);
      syncFolder(this.dir);
      this.last = text;
      return null;
    } catch (e) {
      fs.rmSync(temp, { force: true });
      process.stderr.write(`local backend: ${this.file} not saved: ${e.message}\n`);
      const full = e.code === 'ENOSPC' || e.code === 'EDQUOT';
      return { status: full ? 507 : 500, message: `The local backend could not save the change (${full ? 'no space left' : 'write error'}); it was not made` };
    }
  }

  keepAside(reason) {
    const aside = `${this.file}.corrupt-${Date.now()}`;
    try {
      fs.renameSync(this.file, aside);
      process.stderr.write(`local backend: ${this.file} could not be read (${reason}); kept aside as ${aside}, starting empty\n`);
    } catch (e) {
      // Saving would replace the only copy.
      this.saving = false;
      process.stderr.write(`local backend: ${this.file} could not be read (${reason}) nor kept aside (${e.message}); starting empty, changes are not saved\n`);
    }
  }

  // Temporary files of a save that was cut off (the process killed mid-write).
  removeLeftovers() {
    for (const entry of fs.readdirSync(this.dir, { withFileTypes: true })) {
      if (entry.isFile() && entry.name.startsWith(`${this.name}.tmp-`)) fs.rmSync(path.join(this.dir, entry.name), { force: true });
    }
  }
}

// Neither a link nor a FIFO nor a folder is read.
function readRegularFile(file, maxBytes) {
  const fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isFile()) throw new Error('not a regular file');
    if (stat.size > maxBytes) throw new Error(`larger than ${maxBytes} bytes`);
    return fs.readFileSync(fd, 'utf8');
  } finally {
    fs.closeSync(fd);
  }
}

function syncFolder(dir) {
  const fd = fs.openSync(dir, fs.constants.O_RDONLY);
  try {
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}
