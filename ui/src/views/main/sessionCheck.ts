import { isAuthApiError, type SupabaseClient } from '@supabase/supabase-js';

// A stored session that the backend refuses (its account or session gone there) is ended,
// so that the sign-in form shows instead of a page whose every call fails. Reading the user
// renews an expired session first; a refused renewal already ends it. A backend that cannot
// be reached, or fails in another way, ends nothing.
export async function endRefusedSession(client: SupabaseClient) {
  const { data: stored } = await client.auth.getSession();
  if (!stored.session) return;
  const { error } = await client.auth.getUser();
  if (!error || !isAuthApiError(error) || (error.status !== 401 && error.status !== 403)) return;
  // A session that came meanwhile (a renewal, a new sign-in) was not the one refused.
  const { data: now } = await client.auth.getSession();
  if (now.session?.access_token !== stored.session.access_token) return;
  await client.auth.signOut({ scope: 'local' });
}
