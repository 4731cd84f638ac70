// The change feed of "profiles" over the Phoenix channel protocol that the realtime
// client speaks (JSON objects for vsn 1.0.0, arrays for vsn 2.0.0).
import { WebSocketServer } from 'ws';
import { parseJson } from './json.js';

export class Realtime {
  constructor(auth) {
    this.auth = auth;
    this.wss = new WebSocketServer({ noServer: true });
    this.subscriptions = new Set(); // {socket, vsn, topic, joinRef, id, filter, userId}
    this.nextId = 1;
  }

  upgrade(req, socket, head, url) {
    const vsn = url.searchParams.get('vsn') ?? '1.0.0';
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      ws.on('message', (data) => {
        // A frame of another shape is dropped; the server and the other sockets go on.
        try {
          this.onMessage(ws, vsn, data);
        } catch {
          /* malformed frame */
        }
      });
      ws.on('close', () => {
        for (const s of this.subscriptions) if (s.socket === ws) this.subscriptions.delete(s);
      });
    });
  }

  send(ws, vsn, msg) {
    const frame = vsn.startsWith('2') ? [msg.join_ref ?? null, msg.ref ?? null, msg.topic, msg.event, msg.payload] : msg;
    ws.send(JSON.stringify(frame));
  }

  onMessage(ws, vsn, data) {
    let msg;
    try {
      const parsed = parseJson(data.toString());
      msg = Array.isArray(parsed)
        ? { join_ref: parsed[0], ref: parsed[1], topic: parsed[2], event: parsed[3], payload: parsed[4] }
        : parsed;
    } catch {
      return;
    }
    const reply = (status, response) =>
      this.send(ws, vsn, { topic: msg.topic, event: 'phx_reply', payload: { status, response }, ref: msg.ref, join_ref: msg.join_ref });
    if (msg.topic === 'phoenix' && msg.event === 'heartbeat') return reply('ok', {});
    if (msg.event === 'phx_join') {
      const config = msg.payload?.config ?? {};
      const token = msg.payload?.access_token;
      const userId = this.auth.userIdOfAccessToken(token);
      const changes = (config.postgres_changes ?? []).map((c) => ({ ...c, id: this.nextId++ }));
      for (const c of changes) {
        this.subscriptions.add({ socket: ws, vsn, topic: msg.topic, joinRef: msg.join_ref ?? msg.ref, id: c.id, change: c, userId });
      }
      reply('ok', { postgres_changes: changes.map(({ id, event, schema, table, filter }) => ({ id, event, schema, table, filter })) });
      if (changes.length) {
        this.send(ws, vsn, { topic: msg.topic, event: 'system', payload: { status: 'ok', message: 'Subscribed to PostgreSQL', extension: 'postgres_changes', channel: msg.topic.replace(/^realtime:/, '') }, ref: null, join_ref: msg.join_ref });
      }
      return;
    }
    if (msg.event === 'access_token') {
      const userId = this.auth.userIdOfAccessToken(msg.payload?.access_token);
      for (const s of this.subscriptions) if (s.socket === ws && s.topic === msg.topic) s.userId = userId;
      return;
    }
    if (msg.event === 'phx_leave') {
      for (const s of this.subscriptions) if (s.socket === ws && s.topic === msg.topic) this.subscriptions.delete(s);
      return reply('ok', {});
    }
  }

  // Only the row's owner hears of it, and only through a matching subscription.
  profileUpdated(record, oldRecord) {
    for (const s of this.subscriptions) {
      const c = s.change;
      if (c.table !== 'profiles' || (c.schema ?? 'public') !== 'public') continue;
      if (c.event !== '*' && c.event !== 'UPDATE') continue;
      if (s.userId !== record.id) continue;
      if (c.filter) {
        const m = /^(\w+)=eq\.(.*)$/.exec(c.filter);
        if (!m || String(record[m[1]]) !== m[2]) continue;
      }
      this.send(s.socket, s.vsn, {
        topic: s.topic,
        event: 'postgres_changes',
        payload: {
          ids: [s.id],
          data: {
            schema: 'public',
            table: 'profiles',
            commit_timestamp: new Date().toISOString(),
            eventType: 'UPDATE',
            type: 'UPDATE',
            new: record,
            old: { id: oldRecord.id },
            record: { ...record },
            old_record: { id: oldRecord.id },
            columns: Object.keys(record).map((name) => ({ name, type: typeof record[name] === 'number' ? 'int4' : 'text' })),
            errors: null,
          },
        },
        ref: null,
        join_ref: s.joinRef,
      });
    }
  }

  // What tests check: who listens to which change, without the sockets.
  listSubscriptions() {
    return [...this.subscriptions].map(({ topic, change, userId }) => ({ topic, event: change.event, schema: change.schema, table: change.table, filter: change.filter, userId }));
  }

  // Cuts every client off as a network failure would; clients may connect again.
  dropConnections() {
    const count = this.wss.clients.size;
    for (const ws of this.wss.clients) ws.terminate();
    return count;
  }

  close() {
    for (const ws of this.wss.clients) ws.terminate();
    this.wss.close();
  }
}
