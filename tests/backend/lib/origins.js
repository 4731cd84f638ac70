// The pages that may call this backend from a browser: the app's own pages and pages served
// from this machine over http (the browser flows, a development server). A page elsewhere
// gets no answer at all, since a simple POST (text/plain) reaches a server without a preflight.
const APP_ORIGIN = 'quillo://localhost';
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

// True for a request that no browser page sent (no Origin header) or that one of our pages sent.
export function isAllowedOrigin(origin) {
  if (origin === undefined) return true;
  if (origin === APP_ORIGIN) return true;
  let url;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  return url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname) && url.origin === origin;
}

// The CORS headers of an answer to a request from `origin` (one that isAllowedOrigin let in).
export function corsHeaders(origin) {
  const headers = {
    'Access-Control-Allow-Headers': '*',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Expose-Headers': 'Content-Range, X-Supabase-Api-Version',
    Vary: 'Origin',
  };
  if (origin !== undefined) headers['Access-Control-Allow-Origin'] = origin;
  return headers;
}
