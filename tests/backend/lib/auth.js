// Sign-up, password sign-in, refresh, recovery mail, user update, user and sign-out, in
// the wire form of the auth client. Every user is confirmed at once.
import crypto from 'node:crypto';
import { sendJson } from './control.js';

const EXPIRES_IN = 3600;

export class Auth {
  constructor() {
    this.users = new Map(); // id -> {id, email, password, user_metadata, created_at}
    this.accessTokens = new Map(); // token -> user id
    this.refreshTokens = new Map(); // token -> user id
    this.mails = []; // recovery mails "sent"
  }

  userFromRequest(req) {
    const header = req.headers.authorization ?? '';
    const match = /^Bearer (.+)$/.exec(header);
    if (!match) return null;
    const id = this.accessTokens.get(match[1]);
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
    this.accessTokens.set(access, user.id);
    this.refreshTokens.set(refresh, user.id);
    return {
      access_token: access,
      token_type: 'bearer',
      expires_in: EXPIRES_IN,
      expires_at: Math.floor(Date.now() / 1000) + EXPIRES_IN,
      refresh_token: refresh,
      user: this.publicUser(user),
    };
  }

  // Returns true when the route was an auth route.
  handle(req, url, body, state, res) {
    const route = url.pathname.slice('/auth/v1'.length);
    const input = parse(body);
    if (req.method === 'POST' && route === '/signup') {
      const email = normalEmail(input.email);
      if (!email || typeof input.password !== 'string') return fail(res, 400, 'validation_failed', 'Signup requires a valid email and password');
      if (input.password.length < 6) return fail(res, 422, 'weak_password', 'Password should be at least 6 characters.');
      if ([...this.users.values()].some((u) => u.email === email)) return fail(res, 422, 'user_already_exists', 'User already registered');
      const now = new Date().toISOString();
      const user = { id: crypto.randomUUID(), email, password: input.password, user_metadata: input.data ?? {}, created_at: now, updated_at: now };
      this.users.set(user.id, user);
      state.tables.createProfile(user.id);
      return sendJson(res, 200, this.session(user));
    }
    if (req.method === 'POST' && route === '/token') {
      const grant = url.searchParams.get('grant_type');
      if (grant === 'password') {
        const email = normalEmail(input.email);
        const user = [...this.users.values()].find((u) => u.email === email);
        if (!user || user.password !== input.password) return fail(res, 400, 'invalid_credentials', 'Invalid login credentials');
        return sendJson(res, 200, this.session(user));
      }
      if (grant === 'refresh_token') {
        const id = this.refreshTokens.get(input.refresh_token);
        if (!id || !this.users.has(id)) return fail(res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
        this.refreshTokens.delete(input.refresh_token);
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
          if (input.password === user.password) return fail(res, 422, 'same_password', 'New password should be different from the old password.');
          user.password = input.password;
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
      if (url.searchParams.get('scope') === 'local') this.accessTokens.delete(token);
      else this.revokeTokens(user.id);
      res.writeHead(204);
      return res.end();
    }
    return fail(res, 404, 'not_found', 'Not found');
  }
}

function parse(body) {
  try {
    return body.length ? JSON.parse(body.toString('utf8')) : {};
  } catch {
    return {};
  }
}

function normalEmail(email) {
  return typeof email === 'string' && /^[^@\s]+@[^@\s]+$/.test(email.trim()) ? email.trim().toLowerCase() : null;
}

function fail(res, status, code, message) {
  return sendJson(res, status, { code: status, error_code: code, msg: message, message });
}
