import { backendClient } from '../../backendClient';

// The user's words in the backend's table; each operation throws the backend's error reply.

export interface VocabUser {
  id: string;
}

// Null also when the backend cannot be reached: the client then knows no signed-in user.
export async function currentUser(): Promise<VocabUser | null> {
  const { data } = await backendClient.auth.getUser();
  return data.user ? { id: data.user.id } : null;
}

export async function listWords(user: VocabUser): Promise<string[]> {
  const { data, error } = await backendClient.from('vocabulary').select('word').eq('user_id', user.id);
  if (error) throw error;
  return (data ?? []).map((row: { word: string }) => row.word);
}

export async function addWord(user: VocabUser, word: string): Promise<void> {
  const error = await insertWord(user, word);
  if (error) throw error;
}

// Answers the error reply instead of throwing it: word learning ignores the answers.
export async function insertWord(user: VocabUser, word: string): Promise<unknown> {
  const { error } = await backendClient.from('vocabulary').insert({ user_id: user.id, word });
  return error;
}

export async function removeWord(user: VocabUser, word: string): Promise<void> {
  const { error } = await backendClient.from('vocabulary').delete().eq('user_id', user.id).eq('word', word);
  if (error) throw error;
}

// Answers the error reply instead of throwing it, so that the caller can fall back to single inserts.
export async function learnWords(user: VocabUser, words: string[]): Promise<unknown> {
  const rows = words.map((word) => ({ user_id: user.id, word }));
  const { error } = await backendClient
    .from('vocabulary')
    .upsert(rows, { onConflict: 'user_id,word', ignoreDuplicates: true });
  return error;
}
