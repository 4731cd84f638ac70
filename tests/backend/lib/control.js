// What tests read and switch: the request log and per-operation behaviours.
export class Control {
  constructor() {
    this.log = [];
    this.behaviours = new Map(); // op -> {mode, status, body, times, method}
  }

  record(entry) {
    this.log.push(entry);
  }

  // The behaviour set for `op`, used up when it was given a number of times. A rule that
  // names a method (or a list of them) leaves the operation's other methods alone (reads
  // pass, writes fail).
  take(op, method) {
    const b = this.behaviours.get(op);
    if (!b || (b.method && ![b.method].flat().includes(method))) return null;
    if (typeof b.times === 'number') {
      b.times -= 1;
      if (b.times <= 0) this.behaviours.delete(op);
    }
    return b;
  }

  set(rule) {
    if (!rule || typeof rule.op !== 'string') throw new Error('op required');
    if (rule.mode === 'off') this.behaviours.delete(rule.op);
    else this.behaviours.set(rule.op, { ...rule });
  }

  reset() {
    this.log = [];
    this.behaviours.clear();
  }
}

// Applies a failure switch; true when the reply has been taken care of.
export function applyFailure(behaviour, res, stalled) {
  if (!behaviour) return false;
  switch (behaviour.mode) {
    case 'error':
      send(res, behaviour.status ?? 500, bodyOf(behaviour), behaviour.contentType ?? 'text/plain');
      return true;
    case 'cut': {
      // Promise the whole body, send half of it, then drop the connection.
      const bytes = Buffer.from(bodyOf(behaviour));
      res.writeHead(behaviour.status ?? 200, { 'Content-Type': behaviour.contentType ?? 'application/json', 'Content-Length': bytes.length });
      res.write(bytes.subarray(0, Math.floor(bytes.length / 2)), () => res.socket?.destroy());
      return true;
    }
    case '426':
      send(res, 426, behaviour.body ?? 'Please update the app', behaviour.contentType ?? 'text/plain');
      return true;
    case 'reply':
      // A well-formed answer of the test's choosing, for content the stand-in has no route to vary.
      send(res, behaviour.status ?? 200, behaviour.body ?? null, behaviour.contentType ?? 'application/json');
      return true;
    case 'raw':
      // These bytes as the whole answer, then the connection closes: replies no well-made
      // server gives (two lengths, no length, a length that lies).
      res.socket?.end(bodyOf(behaviour));
      return true;
    case 'stall':
      // Hold the connection open without answering until the client gives up.
      stalled.add(res);
      res.on('close', () => stalled.delete(res));
      return true;
    default:
      return false;
  }
}

// The rule's body: "bodyBase64" for bytes that are not text, else "body".
function bodyOf(behaviour) {
  if (typeof behaviour.bodyBase64 === 'string') return Buffer.from(behaviour.bodyBase64, 'base64');
  return behaviour.body ?? '';
}

export function send(res, status, body, contentType = 'application/json') {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  res.writeHead(status, { 'Content-Type': contentType, 'Content-Length': bytes.length });
  res.end(bytes);
}

export function sendJson(res, status, value, extra = {}) {
  const bytes = Buffer.from(value === undefined ? '' : JSON.stringify(value));
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length, ...extra });
  res.end(bytes);
}
