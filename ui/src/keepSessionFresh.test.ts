import { createClient } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { keepSessionFresh } from './keepSessionFresh';

const url = 'http://127.0.0.1:54321';

// A real backend client whose stored session runs out in 150 s, on a hidden page, with a
// fetch that records the token refreshes it is asked for.
function hiddenPageClient() {
  const now = Math.floor(Date.now() / 1000);
  const session = {
    access_token: 'old-token',
    refresh_token: 'refresh-1',
    token_type: 'bearer',
    expires_in: 150,
    expires_at: now + 150,
    user: { id: 'u1', aud: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '' },
  };
  const stored = new Map([['session', JSON.stringify(session)]]);
  const refreshes: string[] = [];
  const fetch = vi.fn(async (input: RequestInfo | URL) => {
    const address = input instanceof Request ? input.url : String(input);
    if (address.includes('grant_type=refresh_token')) refreshes.push(address);
    const fresh = { ...session, access_token: 'new-token', refresh_token: 'refresh-2', expires_at: now + 3600, expires_in: 3600 };
    return new Response(JSON.stringify(fresh), { status: 200, headers: { 'content-type': 'application/json' } });
  });
  const client = createClient(url, 'anon-key', {
    auth: {
      storageKey: 'session',
      storage: {
        getItem: (key) => stored.get(key) ?? null,
        setItem: (key, value) => void stored.set(key, value),
        removeItem: (key) => void stored.delete(key),
      },
      detectSessionInUrl: false,
    },
    global: { fetch },
  });
  return { client, refreshes };
}

describe('keepSessionFresh', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
  });
  afterEach(() => {
    vi.useRealTimers();
    Reflect.deleteProperty(document, 'visibilityState');
  });

  it('refreshes the session of a hidden page before it runs out', async () => {
    const { client, refreshes } = hiddenPageClient();
    const stop = keepSessionFresh(client);
    await vi.advanceTimersByTimeAsync(100_000);
    expect(refreshes.length).toBe(1);
    const { data } = await client.auth.getSession();
    expect(data.session?.access_token).toBe('new-token');
    stop();
  });

  it('is needed: on its own the client leaves a hidden page to run out', async () => {
    const { client, refreshes } = hiddenPageClient();
    await vi.advanceTimersByTimeAsync(100_000);
    expect(refreshes).toEqual([]);
    await client.auth.stopAutoRefresh();
  });

  it('stops refreshing once undone', async () => {
    const { client, refreshes } = hiddenPageClient();
    keepSessionFresh(client)();
    await vi.advanceTimersByTimeAsync(100_000);
    expect(refreshes).toEqual([]);
  });
});
