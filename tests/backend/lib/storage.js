// Public storage objects, served from a folder: <root>/<bucket>/<object path>.
import fs from 'node:fs';
import path from 'node:path';
import { sendJson } from './control.js';

export function handleStorage(root, bucket, objectPath, behaviour, res) {
  const base = path.resolve(root);
  const file = path.resolve(base, bucket, objectPath);
  if (!file.startsWith(base + path.sep)) return sendJson(res, 400, { statusCode: '400', error: 'InvalidKey', message: 'Invalid key' });
  let stat;
  try {
    stat = fs.statSync(file);
  } catch {
    stat = null;
  }
  if (!stat || !stat.isFile()) {
    return sendJson(res, 404, { statusCode: '404', error: 'not_found', message: 'Object not found' });
  }
  const mode = behaviour?.mode;
  if (mode === 'redirect') {
    res.writeHead(behaviour.status ?? 302, { Location: behaviour.body, 'Content-Length': 0 });
    return res.end();
  }
  const headers = { 'Content-Type': 'application/octet-stream' };
  if (mode !== 'chunked') headers['Content-Length'] = stat.size;
  res.writeHead(200, headers);
  const stream = fs.createReadStream(file);
  if (mode === 'truncate') {
    // Declare the whole length, send about half, then drop the connection.
    let sent = 0;
    const limit = Math.floor(stat.size / 2);
    stream.on('data', (chunk) => {
      const part = chunk.subarray(0, Math.max(0, limit - sent));
      sent += part.length;
      if (part.length > 0) res.write(part);
      if (sent >= limit) {
        stream.destroy();
        res.socket?.destroy();
      }
    });
    return;
  }
  stream.pipe(res);
}
