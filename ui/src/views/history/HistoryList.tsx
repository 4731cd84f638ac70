import { useCallback, useEffect, useRef, useState } from 'react';
import { Check, Copy, Pencil } from 'lucide-react';
import { Button } from '../../kit/button';
import { Card } from '../../kit/card';
import { ScrollArea } from '../../kit/scroll-area';
import { LearnWordsDialog } from '../vocabulary/LearnWordsDialog';
import { useWordLearning } from '../vocabulary/useWordLearning';
import { EditBox } from './EditBox';
import {
  copyMarkMs,
  copyText,
  formatTimestamp,
  loadHistory,
  saveHistoryText,
  withEditUndone,
  type HistoryItem,
} from './historyItem';

export function HistoryList() {
  const [items, setItems] = useState<HistoryItem[]>([]);
  const [editedId, setEditedId] = useState<string | null>(null);
  const [editText, setEditText] = useState('');
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const copies = useRef(0);
  const learning = useWordLearning();

  const load = useCallback(() => {
    loadHistory().then(setItems, (error: unknown) => console.error('Failed to load history', error));
  }, []);

  useEffect(load, [load]);

  const copy = async (item: HistoryItem) => {
    if (!(await copyText(item.text))) return;
    setCopiedId(item.id);
    // Only the latest copy clears the mark, so that a mark moved to another item stays 2 s.
    const copy = ++copies.current;
    setTimeout(() => {
      if (copies.current === copy) setCopiedId(null);
    }, copyMarkMs);
  };

  const save = async (item: HistoryItem) => {
    const edited = editText;
    learning.checkForNewWords(item.text, edited);
    setItems((list) => list.map((other) => (other.id === item.id ? { ...other, text: edited } : other)));
    setEditedId(null);
    if (await saveHistoryText(item.id, edited)) return;
    setItems((list) => list.map((other) => withEditUndone(other, item.id, edited, item.text)));
  };

  return (
    <div className="flex h-full flex-col">
      <div className="mb-2 flex items-center justify-between">
        <h3 className="font-semibold">Verlauf</h3>
        <Button variant="ghost" size="sm" onClick={load}>
          Refresh
        </Button>
      </div>
      <ScrollArea className="min-h-0 flex-1">
        {items.length === 0 ? (
          <p className="py-8 text-center text-sm text-muted-foreground">Keine Aufnahmen vorhanden.</p>
        ) : (
          <ul className="space-y-3">
            {items.map((item) => (
              <li key={item.id}>
                <Card className="p-3" data-testid="history-item">
                  {editedId === item.id ? (
                    <EditBox
                      value={editText}
                      onChange={setEditText}
                      onCancel={() => {
                        setEditedId(null);
                        setEditText('');
                      }}
                      onSave={() => void save(item)}
                      className="min-h-[60px]"
                    />
                  ) : (
                    <div className="flex items-start gap-2">
                      <p className="flex-1 whitespace-pre-wrap break-words text-sm text-foreground/90">{item.text}</p>
                      <Button
                        variant="ghost"
                        size="icon"
                        className="h-6 w-6"
                        aria-label="Kopieren"
                        onClick={() => copy(item)}
                      >
                        {copiedId === item.id ? (
                          <Check className="h-3 w-3 text-green-500" data-testid="copied" />
                        ) : (
                          <Copy className="h-3 w-3" />
                        )}
                      </Button>
                      <Button
                        variant="ghost"
                        size="icon"
                        className="h-6 w-6"
                        aria-label="Bearbeiten"
                        onClick={() => {
                          setEditedId(item.id);
                          setEditText(item.text);
                        }}
                      >
                        <Pencil className="h-3 w-3" />
                      </Button>
                    </div>
                  )}
                  <p className="mt-2 text-right text-[10px] text-muted-foreground">{formatTimestamp(item.timestamp)}</p>
                </Card>
              </li>
            ))}
          </ul>
        )}
      </ScrollArea>
      <LearnWordsDialog
        open={learning.showLearnDialog}
        onOpenChange={learning.setShowLearnDialog}
        candidates={learning.candidates}
        onConfirm={(words) => void learning.confirmLearn(words)}
      />
    </div>
  );
}
