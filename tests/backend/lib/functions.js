// The edge functions: /functions/v1/<name>.
import { sendJson } from './control.js';
import { parseBody } from './json.js';

export function handleFunction(name, req, body, state, res) {
  const user = state.auth.userFromRequest(req);
  let input = {};
  if (body.length > 0) {
    try {
      input = parseBody(body);
    } catch {
      return sendJson(res, 400, { error: 'Invalid JSON body' });
    }
  }
  switch (name) {
    case 'polish-text':
      if (!user) return sendJson(res, 401, { error: 'Unauthorized' });
      if (typeof input.text !== 'string') return sendJson(res, 400, { error: 'text required' });
      return sendJson(res, 200, { polished_text: tidy(input.text) });
    case 'translate-text':
      if (!user) return sendJson(res, 401, { error: 'Unauthorized' });
      if (typeof input.text !== 'string') return sendJson(res, 400, { error: 'text required' });
      return sendJson(res, 200, { translated_text: `[${input.target_lang ?? 'en'}] ${input.text}` });
    case 'record-session': {
      if (!user) return sendJson(res, 401, { error: 'Unauthorized' });
      const seconds = input.duration_seconds;
      if (!Number.isInteger(seconds) || seconds < 0) return sendJson(res, 400, { error: 'duration_seconds required' });
      state.tables.recordSession(user.id, seconds);
      return sendJson(res, 200, { ok: true });
    }
    case 'get-legal-content':
      return sendJson(res, 200, {
        impressum: '# Impressum\n\nLokale Entwicklungsumgebung.',
        privacy: '# Datenschutz\n\nDiese lokale Umgebung speichert nichts dauerhaft.',
        terms: '# Nutzungsbedingungen\n\nNur zur Entwicklung.',
      });
    case 'delete-account':
      if (!user) return sendJson(res, 401, { message: 'Unauthorized' });
      if (input.confirm !== true) return sendJson(res, 400, { message: 'confirm must be true' });
      state.tables.deleteUser(user.id);
      state.auth.deleteUser(user.id);
      return sendJson(res, 200, { success: true });
    default:
      return sendJson(res, 404, { error: `Function ${name} not found` });
  }
}

// Runs of white space become one blank; the ends are trimmed.
function tidy(text) {
  return text.replace(/\s+/gu, ' ').trim();
}
