import { backendClient } from '../../backendClient';

interface StoredSessionAccess {
  storage: { removeItem(key: string): void | Promise<void> };
  storageKey: string;
}

// Signs out at the backend and, whatever it answers, on this device. The client keeps its
// stored session when the backend's sign-out fails (unreachable, a 5xx), which would leave
// the page signed in, the token with the native side and, after a deletion, the user in a
// deleted account. The client reads the stored session on every use: once it is gone, a
// second sign-out has nothing to send and only ends the session here, telling every listener.
export async function endSession(): Promise<void> {
  try {
    const { error } = await backendClient.auth.signOut();
    if (!error) return;
    console.error('Sign-out failed at the backend:', error);
  } catch (error) {
    console.error('Sign-out failed at the backend:', error);
  }
  const auth = backendClient.auth as unknown as StoredSessionAccess;
  await auth.storage.removeItem(auth.storageKey);
  await backendClient.auth.signOut({ scope: 'local' });
}
