import type { SupabaseClient } from '@supabase/supabase-js';

// The backend client refreshes its session only while its page is visible, and the settings
// window spends most of the day hidden (closing it only hides it): the token the native side
// dictates with would run out. Inside the app it is refreshed whatever the page's visibility.
export function keepSessionFresh(client: SupabaseClient): () => void {
  let undone = false;
  // Only after the client's start-up, which would stop the refresh again on a hidden page.
  void client.auth.initialize().then(() => {
    if (!undone) void client.auth.startAutoRefresh();
  });
  return () => {
    undone = true;
    void client.auth.stopAutoRefresh();
  };
}
