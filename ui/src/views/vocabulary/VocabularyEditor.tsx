import { useEffect, useState, type KeyboardEvent } from 'react';
import { Cloud, CloudOff, Plus, X } from 'lucide-react';
import { invoke } from '../../bridge';
import { Badge } from '../../kit/badge';
import { Button } from '../../kit/button';
import { Input } from '../../kit/input';
import { joinVocab, splitVocab } from './vocabMirror';
import { addWord, currentUser, listWords, removeWord } from './vocabularyBackend';

type SyncState = 'synced' | 'syncing' | 'error';

async function saveMirror(words: string[]) {
  try {
    await invoke('save_vocab', { vocab: joinVocab(words) });
  } catch (error) {
    console.error('Failed to save vocab locally', error);
  }
}

async function signedInUser() {
  const user = await currentUser();
  if (!user) throw new Error('No user');
  return user;
}

export function VocabularyEditor() {
  const [words, setWords] = useState<string[]>([]);
  const [input, setInput] = useState('');
  const [sync, setSync] = useState<SyncState>('synced');

  useEffect(() => {
    void (async () => {
      setSync('syncing');
      try {
        const user = await currentUser();
        // Without a signed-in user the load fails like any other: error state, local mirror.
        if (!user) throw new Error('No signed-in user');
        const loaded = await listWords(user);
        setWords(loaded);
        await saveMirror(loaded);
        setSync('synced');
      } catch (error) {
        console.error('Failed to load vocab from cloud:', error);
        setSync('error');
        try {
          const stored = await invoke<string>('get_vocab');
          if (stored) setWords(splitVocab(stored));
        } catch (localError) {
          console.error('Failed to load local vocab:', localError);
        }
      }
    })();
  }, []);

  const add = async () => {
    const word = input.trim();
    if (word === '') return;
    if (words.includes(word)) {
      setInput('');
      return;
    }
    setSync('syncing');
    try {
      await addWord(await signedInUser(), word);
      const next = [...words, word];
      setWords(next);
      await saveMirror(next);
      setInput('');
      setSync('synced');
    } catch (error) {
      console.error('Failed to add word:', error);
      setSync('error');
    }
  };

  const remove = async (word: string) => {
    setSync('syncing');
    try {
      await removeWord(await signedInUser(), word);
      const next = words.filter((w) => w !== word);
      setWords(next);
      await saveMirror(next);
      setSync('synced');
    } catch (error) {
      console.error('Failed to remove word:', error);
      setSync('error');
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    void add();
  };

  const syncing = sync === 'syncing';
  return (
    <div className="flex flex-col gap-4">
      <div className="flex gap-2">
        <Input
          className="h-9"
          placeholder="Wort hinzufügen (z.B. 'CloudWiFi')"
          value={input}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <Button size="sm" aria-label="Hinzufügen" disabled={syncing} onClick={() => void add()}>
          <Plus className="h-4 w-4" />
        </Button>
      </div>
      <div
        data-testid="vocab-box"
        className="relative flex min-h-[60px] flex-wrap gap-2 rounded-xl border border-dashed border-muted-foreground/20 bg-muted/30 p-3"
      >
        {words.length === 0 ? (
          <p className="w-full text-center text-sm text-muted-foreground">Noch keine Wörter hinzugefügt.</p>
        ) : (
          words.map((word, index) => (
            <Badge key={`${word}-${index}`} variant="secondary" className="h-7 gap-1">
              {word}
              <Button
                variant="ghost"
                size="icon"
                className="h-4 w-4 rounded-full hover:text-destructive"
                aria-label={`${word} entfernen`}
                disabled={syncing}
                onClick={() => void remove(word)}
              >
                <X className="h-3 w-3" />
              </Button>
            </Badge>
          ))
        )}
        {syncing && <Cloud data-testid="sync-busy" className="absolute bottom-2 right-2 h-4 w-4 animate-pulse text-[rgb(59,130,246)]" />}
        {sync === 'error' && <CloudOff data-testid="sync-error" className="absolute bottom-2 right-2 h-4 w-4 text-destructive" />}
      </div>
      <p className="text-sm text-muted-foreground">
        Diese Wörter werden von der KI priorisiert. Sie werden sicher in deiner Cloud gespeichert und auf all deinen
        Geräten synchronisiert.
      </p>
    </div>
  );
}
