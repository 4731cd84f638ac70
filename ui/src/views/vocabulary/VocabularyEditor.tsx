import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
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

// Adds and removes may overlap each other and the first load (Enter is taken while a sync
// runs), so each one changes the list as it stands when it ends, not as it stood when it began.
type Change = { add: string } | { remove: string };

function applyChange(list: string[], change: Change): string[] {
  if ('add' in change) return list.includes(change.add) ? list : [...list, change.add];
  return list.filter((w) => w !== change.remove);
}

export function VocabularyEditor() {
  const [words, setWords] = useState<string[]>([]);
  const [input, setInput] = useState('');
  const [sync, setSync] = useState<SyncState>('synced');
  const list = useRef<string[]>([]);
  // Per running load, the changes made since it began, to replay on the list it loads.
  const loads = useRef(new Set<Change[]>());
  const running = useRef(0);

  const show = (next: string[]) => {
    list.current = next;
    setWords(next);
  };

  // The sync state of the operation that ended last, once none is running.
  const begin = () => {
    running.current += 1;
    setSync('syncing');
  };
  const end = (outcome: SyncState) => {
    running.current -= 1;
    if (running.current === 0) setSync(outcome);
  };

  // A change made during the load is mirrored by the load's end, so that the mirror never
  // holds a list without the user's stored words.
  const change = async (c: Change) => {
    show(applyChange(list.current, c));
    for (const changes of loads.current) changes.push(c);
    if (loads.current.size === 0) await saveMirror(list.current);
  };

  // `loaded` is null when nothing could be read: the list stays as it is.
  const endLoad = async (changes: Change[], loaded: string[] | null, save: boolean) => {
    loads.current.delete(changes);
    if (loaded) show(changes.reduce(applyChange, loaded));
    if (save) await saveMirror(list.current);
  };

  useEffect(() => {
    void (async () => {
      const changes: Change[] = [];
      loads.current.add(changes);
      begin();
      try {
        const user = await currentUser();
        // Without a signed-in user the load fails like any other: error state, local mirror.
        if (!user) throw new Error('No signed-in user');
        await endLoad(changes, await listWords(user), true);
        end('synced');
      } catch (error) {
        console.error('Failed to load vocab from cloud:', error);
        end('error');
        let stored: string[] | null = null;
        let read = false;
        try {
          const text = await invoke<string>('get_vocab');
          read = true;
          if (text) stored = splitVocab(text);
        } catch (localError) {
          console.error('Failed to load local vocab:', localError);
        }
        // Changes made meanwhile reach the mirror only on top of what it held.
        await endLoad(changes, stored, changes.length > 0 && read);
      }
    })();
    // Once per showing of the tab.
  }, []);

  const add = async () => {
    const word = input.trim();
    if (word === '') return;
    if (list.current.includes(word)) {
      setInput('');
      return;
    }
    begin();
    try {
      await addWord(await signedInUser(), word);
      await change({ add: word });
      // Text typed while the word was stored stays in the field.
      setInput((current) => (current.trim() === word ? '' : current));
      end('synced');
    } catch (error) {
      console.error('Failed to add word:', error);
      end('error');
    }
  };

  const remove = async (word: string) => {
    begin();
    try {
      await removeWord(await signedInUser(), word);
      await change({ remove: word });
      end('synced');
    } catch (error) {
      console.error('Failed to remove word:', error);
      end('error');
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
