// Sign-up, password sign-in, refresh, recovery mail, user update, user and sign-out, in
// the wire form of the auth client. Every user is confirmed at once. Passwords are kept as
// salted scrypt hashes and tokens as SHA-256 digests: the state is stored on disk.
import crypto from 'node:crypto';
import { promisify } from 'node:util';
import { sendJson } from './control.js';
import { TooDeepError, parseBody } from './json.js';

const EXPIRES_IN = 3600;
const scrypt = promisify(crypto.scrypt);
const KEY_LENGTH = 32;

export class Auth {
  constructor() {
    this.users = new Map(); // id -> {id, email, password: {salt, hash}, user_metadata, created_at, updated_at}
    this.accessTokens = new Map(); // token digest -> user id
    this.refreshTokens = new Map(); // token digest -> user id
    this.mails = []; // recovery mails "sent"
  }

  snapshot() {
    return { users: [...this.users.values()], accessTokens: [...this.accessTokens], refreshTokens: [...this.refreshTokens] };
  }

  // The fields of a snapshot, checked; throws on one that is not.
  static parseSnapshot({ users, accessTokens, refreshTokens }) {
    if (!Array.isArray(users) || !users.every(isStoredUser)) throw new Error('users are not a list of accounts');
    return {
      users: new Map(users.map((u) => [u.id, u])),
      accessTokens: tokenMap(accessTokens, 'access tokens'),
      refreshTokens: tokenMap(refreshTokens, 'refresh tokens'),
    };
  }

  // A new account, or null when the e-mail is taken.
  async createUser(email, password, metadata = {}) {
    if (this.findByEmail(email)) return null;
    const now = new Date().toISOString();
    const user = { id: crypto.randomUUID(), email, password: await hashPassword(password), user_metadata: metadata, created_at: now, updated_at: now };
    // Another sign-up for the same address may have finished while this one hashed.
    if (this.findByEmail(email)) return null;
    this.users.set(user.id, user);
    return user;
  }

  findByEmail(email) {
    return [...this.users.values()].find((u) => u.email === email);
  }

  userIdOfAccessToken(token) {
    return typeof token === 'string' ? this.accessTokens.get(digest(token)) ?? null : null;
  }

  userFromRequest(req) {
    const header = req.headers.authorization ?? '';
    const match = /^Bearer (.+)$/.exec(header);
    if (!match) return null;
    const id = this.userIdOfAccessToken(match[1]);
    return id ? this.users.get(id) ?? null : null;
  }

  deleteUser(id) {
    this.users.delete(id);
    this.revokeTokens(id);
  }

  revokeTokens(id) {
    for (const map of [this.accessTokens, this.refreshTokens]) {
      for (const [token, owner] of map) if (owner === id) map.delete(token);
    }
  }

  publicUser(user) {
    return {
      id: user.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: user.email,
      email_confirmed_at: user.created_at,
      confirmed_at: user.created_at,
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: user.user_metadata,
      identities: [],
      created_at: user.created_at,
      updated_at: user.updated_at,
    };
  }

  session(user) {
    const access = `local-access-${crypto.randomUUID()}`;
    const refresh = `local-refresh-${crypto.randomUUID()}`;
    this.accessTokens.set(digest(access), user.id);
    this.refreshTokens.set(digest(refresh), user.id);
    return {
      access_token: access,
      token_type: 'bearer',
      expires_in: EXPIRES_IN,
      expires_at: Math.floor(Date.now() / 1000) + EXPIRES_IN,
      refresh_token: refresh,
      user: this.publicUser(user),
    };
  }

  async handle(req, url, body, state, res) {
    const route = url.pathname.slice('/auth/v1'.length);
    let input;
    try {
      input = parse(body);
    } catch (e) {
      return fail(res, 400, 'validation_failed', e.message);
    }
    if (req.method === 'POST' && route === '/signup') {
      const email = normalEmail(input.email);
      if (!email || typeof input.password !== 'string') return fail(res, 400, 'validation_failed', 'Signup requires a valid email and password');
      if (input.password.length < 6) return fail(res, 422, 'weak_password', 'Password should be at least 6 characters.');
      const user = await this.createUser(email, input.password, input.data ?? {});
      if (!user) return fail(res, 422, 'user_already_exists', 'User already registered');
      state.tables.createProfile(user.id);
      return sendJson(res, 200, this.session(user));
    }
    if (req.method === 'POST' && route === '/token') {
      const grant = url.searchParams.get('grant_type');
      if (grant === 'password') {
        const email = normalEmail(input.email);
        const user = this.findByEmail(email);
        if (!user || !(await passwordMatches(user.password, input.password))) return fail(res, 400, 'invalid_credentials', 'Invalid login credentials');
        return sendJson(res, 200, this.session(user));
      }
      if (grant === 'refresh_token') {
        const key = typeof input.refresh_token === 'string' ? digest(input.refresh_token) : null;
        const id = key && this.refreshTokens.get(key);
        if (!id || !this.users.has(id)) return fail(res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
        this.refreshTokens.delete(key);
        return sendJson(res, 200, this.session(this.users.get(id)));
      }
      return fail(res, 400, 'unsupported_grant_type', 'Unsupported grant type');
    }
    if (req.method === 'POST' && route === '/recover') {
      const email = normalEmail(input.email);
      if (!email) return fail(res, 400, 'validation_failed', 'Email address is invalid');
      this.mails.push({ email, redirect_to: url.searchParams.get('redirect_to') });
      return sendJson(res, 200, {});
    }
    if (route === '/user' && (req.method === 'GET' || req.method === 'PUT')) {
      const user = this.userFromRequest(req);
      if (!user) return fail(res, 401, 'no_authorization', 'Invalid JWT');
      if (req.method === 'PUT') {
        if (typeof input.password === 'string') {
          if (input.password.length < 6) return fail(res, 422, 'weak_password', 'Password should be at least 6 characters.');
          if (await passwordMatches(user.password, input.password)) return fail(res, 422, 'same_password', 'New password should be different from the old password.');
          user.password = await hashPassword(input.password);
        }
        if (input.data && typeof input.data === 'object') user.user_metadata = { ...user.user_metadata, ...input.data };
        if (typeof input.email === 'string') user.email = normalEmail(input.email) ?? user.email;
        user.updated_at = new Date().toISOString();
      }
      return sendJson(res, 200, this.publicUser(user));
    }
    if (req.method === 'POST' && route === '/logout') {
      const user = this.userFromRequest(req);
      if (!user) return fail(res, 401, 'no_authorization', 'Invalid JWT');
      const token = req.headers.authorization.slice('Bearer '.length);
      if (url.searchParams.get('scope') === 'local') this.accessTokens.delete(digest(token));
      else this.revokeTokens(user.id);
      res.writeHead(204);
      return res.end();
    }
    return fail(res, 404, 'not_found', 'Not found');
  }
}

async function hashPassword(password) {
  const salt = crypto.randomBytes(16);
  const hash = await scrypt(password, salt, KEY_LENGTH);
  return { salt: salt.toString('base64'), hash: hash.toString('base64') };
}

async function passwordMatches(stored, password) {
  if (typeof password !== 'string') return false;
  const expected = Buffer.from(stored.hash, 'base64');
  const given = await scrypt(password, Buffer.from(stored.salt, 'base64'), expected.length);
  return crypto.timingSafeEqual(given, expected);
}

function digest(token) {
  return crypto.createHash('sha256').update(token).digest('base64');
}

function isStoredUser(u) {
  return (
    u && typeof u.id === 'string' && typeof u.email === 'string' &&
    typeof u.password?.salt === 'string' && typeof u.password?.hash === 'string' && Buffer.from(u.password.hash, 'base64').length > 0
  );
}

function tokenMap(entries, what) {
  if (!Array.isArray(entries) || !entries.every((e) => Array.isArray(e) && e.length === 2 && e.every((x) => typeof x === 'string'))) {
    throw new Error(`${what} are not a list of pairs`);
  }
  return new Map(entries);
}

// A body that is no JSON reads as empty; one nested too deeply is refused (TooDeepError).
function parse(body) {
  try {
    return body.length ? parseBody(body) : {};
  } catch (e) {
    if (e instanceof TooDeepError) throw e;
    return {};
  }
}

function normalEmail(email) {
  return typeof email === 'string' && /^[^@\s]+@[^@\s]+$/.test(email.trim()) ? email.trim().toLowerCase() : null;
}

function fail(res, status, code, message) {
  return sendJson(res, status, { code: status, error_code: code, msg: message, message });
}
