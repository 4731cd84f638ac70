// PostgREST-style tables: vocabulary, profiles, feedback. Rows belong to the signed-in user.
import { sendJson } from './control.js';
import { parseBody } from './json.js';

const COLUMNS = {
  vocabulary: ['id', 'user_id', 'word', 'created_at'],
  profiles: ['id', 'trees_planted', 'total_minutes_recorded', 'total_seconds_recorded', 'updated_at'],
  feedback: ['id', 'user_id', 'type', 'message', 'context', 'created_at'],
};

export class Tables {
  constructor(onProfileUpdate) {
    this.rows = { vocabulary: [], profiles: [], feedback: [] };
    this.nextId = 1;
    this.onProfileUpdate = onProfileUpdate;
  }

  snapshot() {
    return { rows: this.rows, nextId: this.nextId };
  }

  // The fields of a snapshot, checked; throws on one that is not.
  static parseSnapshot({ rows, nextId }) {
    for (const table of Object.keys(COLUMNS)) {
      if (!Array.isArray(rows?.[table]) || !rows[table].every((r) => r && typeof r === 'object')) throw new Error(`table ${table} is not a list of rows`);
    }
    if (!Number.isInteger(nextId) || nextId < 1) throw new Error('the next row id is not a positive whole number');
    return { rows: { vocabulary: rows.vocabulary, profiles: rows.profiles, feedback: rows.feedback }, nextId };
  }

  createProfile(userId) {
    if (this.rows.profiles.some((p) => p.id === userId)) return;
    this.rows.profiles.push({ id: userId, trees_planted: 0, total_minutes_recorded: 0, total_seconds_recorded: 0, updated_at: now() });
  }

  recordSession(userId, seconds) {
    this.createProfile(userId);
    const profile = this.rows.profiles.find((p) => p.id === userId);
    const old = { ...profile };
    profile.total_seconds_recorded += seconds;
    profile.total_minutes_recorded = Math.floor(profile.total_seconds_recorded / 60);
    profile.trees_planted = Math.floor(profile.total_minutes_recorded / 100);
    profile.updated_at = now();
    this.onProfileUpdate(profile, old);
  }

  deleteUser(userId) {
    this.rows.vocabulary = this.rows.vocabulary.filter((r) => r.user_id !== userId);
    this.rows.feedback = this.rows.feedback.filter((r) => r.user_id !== userId);
    this.rows.profiles = this.rows.profiles.filter((r) => r.id !== userId);
  }

  handle(req, url, body, user, res) {
    const table = url.pathname.slice('/rest/v1/'.length);
    if (!COLUMNS[table]) return pgError(res, 404, '42P01', `relation "public.${table}" does not exist`);
    if (!user) return pgError(res, 401, '42501', 'permission denied: sign in first');
    const owner = table === 'profiles' ? 'id' : 'user_id';
    const filters = parseFilters(url.searchParams);
    const mine = (row) => row[owner] === user.id && filters.every((f) => f(row));
    const prefer = req.headers.prefer ?? '';
    const wantRows = prefer.includes('return=representation');
    const single = (req.headers.accept ?? '').includes('application/vnd.pgrst.object+json');

    if (req.method === 'GET' || req.method === 'HEAD') {
      let rows = this.rows[table].filter(mine);
      rows = order(rows, url.searchParams.get('order'));
      const limit = Number(url.searchParams.get('limit') ?? NaN);
      if (Number.isInteger(limit)) rows = rows.slice(0, limit);
      return reply(res, 200, select(rows, url.searchParams.get('select')), single);
    }
    if (req.method === 'POST') {
      let input;
      try {
        input = parseBody(body);
      } catch {
        return pgError(res, 400, 'PGRST102', 'Empty or invalid json');
      }
      const list = Array.isArray(input) ? input : [input];
      const ignore = prefer.includes('resolution=ignore-duplicates');
      const conflict = url.searchParams.get('on_conflict');
      const inserted = [];
      for (const given of list) {
        if (!given || typeof given !== 'object') return pgError(res, 400, 'PGRST102', 'Empty or invalid json');
        const row = { ...given };
        if (table !== 'profiles' && row.user_id === undefined) row.user_id = user.id;
        if (row[owner] !== user.id) return pgError(res, 403, '42501', `new row violates row-level security policy for table "${table}"`);
        if (table === 'vocabulary') {
          if (typeof row.word !== 'string' || row.word.length === 0) return pgError(res, 400, '23502', 'null value in column "word" violates not-null constraint');
          const exists = this.rows.vocabulary.some((r) => r.user_id === row.user_id && r.word === row.word);
          if (exists) {
            if (ignore && (conflict === null || conflict === 'user_id,word')) continue;
            return pgError(res, 409, '23505', 'duplicate key value violates unique constraint "vocabulary_user_id_word_key"');
          }
        }
        if (table !== 'profiles') row.id = this.nextId++;
        row.created_at = now();
        this.rows[table].push(row);
        inserted.push(row);
      }
      if (!wantRows) return empty(res, 201);
      return reply(res, 201, select(inserted, url.searchParams.get('select')), single);
    }
    if (req.method === 'PATCH') {
      let changes;
      try {
        changes = parseBody(body);
      } catch {
        return pgError(res, 400, 'PGRST102', 'Empty or invalid json');
      }
      const rows = this.rows[table].filter(mine);
      for (const row of rows) {
        const old = { ...row };
        Object.assign(row, changes, { [owner]: row[owner] });
        if (table === 'profiles') this.onProfileUpdate(row, old);
      }
      return wantRows ? reply(res, 200, select(rows, url.searchParams.get('select')), single) : empty(res, 204);
    }
    if (req.method === 'DELETE') {
      const gone = this.rows[table].filter(mine);
      this.rows[table] = this.rows[table].filter((r) => !gone.includes(r));
      return wantRows ? reply(res, 200, select(gone, url.searchParams.get('select')), single) : empty(res, 204);
    }
    return pgError(res, 405, 'PGRST117', `Unsupported HTTP method: ${req.method}`);
  }
}

function now() {
  return new Date().toISOString();
}

// eq, neq, in, gt, lt, gte, lte, is on plain columns.
function parseFilters(params) {
  const filters = [];
  for (const [key, value] of params) {
    if (['select', 'order', 'limit', 'offset', 'on_conflict', 'columns'].includes(key)) continue;
    const dot = value.indexOf('.');
    const op = value.slice(0, dot);
    const arg = value.slice(dot + 1);
    const same = (a, b) => String(a) === b;
    const tests = {
      eq: (v) => same(v, arg),
      neq: (v) => !same(v, arg),
      in: (v) => arg.replace(/^\(|\)$/g, '').split(',').map((s) => s.replace(/^"|"$/g, '')).includes(String(v)),
      gt: (v) => v > Number(arg),
      lt: (v) => v < Number(arg),
      gte: (v) => v >= Number(arg),
      lte: (v) => v <= Number(arg),
      is: (v) => (arg === 'null' ? v === null || v === undefined : String(v) === arg),
    };
    if (tests[op]) filters.push((row) => tests[op](row[key]));
  }
  return filters;
}

function order(rows, spec) {
  if (!spec) return rows;
  const [column, direction] = spec.split('.');
  const sign = direction === 'desc' ? -1 : 1;
  return [...rows].sort((a, b) => (a[column] < b[column] ? -sign : a[column] > b[column] ? sign : 0));
}

function select(rows, spec) {
  if (!spec || spec === '*') return rows.map((r) => ({ ...r }));
  const columns = spec.split(',').map((c) => c.trim());
  return rows.map((r) => Object.fromEntries(columns.map((c) => [c, r[c] ?? null])));
}

function reply(res, status, rows, single) {
  if (single) {
    if (rows.length !== 1) {
      return pgError(res, 406, 'PGRST116', 'JSON object requested, multiple (or no) rows returned', `The result contains ${rows.length} rows`);
    }
    return sendJson(res, status, rows[0]);
  }
  return sendJson(res, status, rows, { 'Content-Range': rows.length ? `0-${rows.length - 1}/*` : '*/*' });
}

function empty(res, status) {
  res.writeHead(status);
  res.end();
}

function pgError(res, status, code, message, details = null) {
  return sendJson(res, status, { code, details, hint: null, message });
}
