// JSON of outside input: refused when nested deeper than a fixed limit, found in one pass over
// the text before any value is built, so that a deep document costs linear time and no stack.

// Far above any body the app or its pages send.
export const MAX_DEPTH = 64;

export class TooDeepError extends SyntaxError {
  constructor(limit) {
    super(`JSON nested deeper than ${limit} levels`);
    this.name = 'TooDeepError';
  }
}

// JSON.parse, after a scan that counts brackets outside strings. A text that is no JSON
// passes the scan or not as it happens; JSON.parse then refuses it as before.
export function parseJson(text, maxDepth = MAX_DEPTH) {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++; // the escaped character, whichever it is
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      if (++depth > maxDepth) throw new TooDeepError(maxDepth);
    } else if (c === 0x5d || c === 0x7d) {
      depth--;
    }
  }
  return JSON.parse(text);
}

// A request body as UTF-8 JSON.
export function parseBody(body) {
  return parseJson(body.toString('utf8'));
}
