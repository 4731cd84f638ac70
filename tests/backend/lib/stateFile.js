// The backend's state on disk: one JSON file, rewritten whole after each change (a temporary
// file in the same folder, fsync, rename), mode 0600 in a folder of mode 0700. A file that
// cannot be read or parsed is renamed aside with one line on stderr, so nothing is lost and
// the backend starts empty. A state larger than the file may be when read is never written.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

// Far above what a development machine's accounts and tables reach.
const MAX_BYTES = 64 * 1024 * 1024;

export class StateFile {
  constructor(dir, { name = 'state.json', maxBytes = MAX_BYTES } = {}) {
    this.dir = dir;
    this.name = name;
    this.file = path.join(dir, name);
    this.maxBytes = maxBytes;
    this.saving = true;
    this.last = null; // the text on disk
    this.accepted = null; // the text of the last state within the limit, written or not
  }

  // Hands the stored value to `restore`, which throws on a value it cannot use; such a
  // value is kept aside like an unreadable file. Returns false when there was nothing to restore.
  load(restore) {
    fs.mkdirSync(this.dir, { recursive: true, mode: 0o700 });
    fs.chmodSync(this.dir, 0o700);
    this.removeLeftovers();
    let text;
    try {
      text = readRegularFile(this.file, this.maxBytes);
    } catch (e) {
      if (e.code === 'ENOENT') return false;
      this.keepAside(e.message);
      return false;
    }
    try {
      restore(JSON.parse(text));
      this.last = text;
      this.accepted = text;
      return true;
    } catch (e) {
      this.keepAside(e.message);
      return false;
    }
  }

  // Writes `value` unless it is what the file already holds. False, and nothing written,
  // when it is larger than the file may be. Failures to write go to stderr: the backend
  // keeps serving from memory.
  save(value) {
    const text = JSON.stringify(value);
    if (Buffer.byteLength(text) > this.maxBytes) return false;
    this.accepted = text;
    if (!this.saving || text === this.last) return true;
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
    } catch (e) {
      fs.rmSync(temp, { force: true });
      process.stderr.write(`local backend: ${this.file} not saved: ${e.message}\n`);
    }
    return true;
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
