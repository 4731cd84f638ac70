import { useCallback, useEffect, useRef, useState } from 'react';
import { motion } from 'framer-motion';
import { Check, Copy, Pencil } from 'lucide-react';
import { subscribe } from '../../bridge';
import { Button } from '../../kit/button';
import { Card } from '../../kit/card';
import { LearnWordsDialog } from '../vocabulary/LearnWordsDialog';
import { useWordLearning } from '../vocabulary/useWordLearning';
import { EditBox } from './EditBox';
import {
  copyMarkMs,
  copyText,
  loadHistory,
  reloadAfterSuccessMs,
  saveHistoryText,
  withEditUndone,
  type HistoryItem,
} from './historyItem';

export function LastTranscriptionCard() {
  const [item, setItem] = useState<HistoryItem | null>(null);
  // The item the open edit began on: a newer transcript arriving meanwhile never receives it.
  const [editing, setEditing] = useState<HistoryItem | null>(null);
  const [editText, setEditText] = useState('');
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef(false);
  const learning = useWordLearning();

  const load = useCallback(() => {
    loadHistory().then(
      (items) => {
        if (items.length > 0) setItem(items[0]);
      },
      (error: unknown) => console.error('Failed to load history', error),
    );
  }, []);

  useEffect(() => {
    load();
    return subscribe('transcription-success', () => {
      setTimeout(load, reloadAfterSuccessMs);
    });
  }, [load]);

  if (!item) return null;

  const copy = async () => {
    if (!(await copyText(item.text))) return;
    setCopied(true);
    // A second copy within the mark's time does not extend it.
    if (copyTimer.current) return;
    copyTimer.current = true;
    setTimeout(() => {
      copyTimer.current = false;
      setCopied(false);
    }, copyMarkMs);
  };

  const save = async () => {
    if (!editing) return;
    const edited = editText;
    learning.checkForNewWords(editing.text, edited);
    setItem((shown) => (shown && shown.id === editing.id ? { ...shown, text: edited } : shown));
    setEditing(null);
    if (await saveHistoryText(editing.id, edited)) return;
    setItem((shown) => shown && withEditUndone(shown, editing.id, edited, editing.text));
  };

  return (
    <motion.div
      initial={{ opacity: 0, y: 16 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.7 }}
      className="mt-8 w-full max-w-md"
    >
      <p className="mb-2 text-sm uppercase tracking-wider text-muted-foreground">Letzte Aufnahme</p>
      <Card className="border-white/10 bg-card/50 p-4 shadow-lg backdrop-blur-sm" data-testid="last-transcription">
        {editing ? (
          <EditBox
            value={editText}
            onChange={setEditText}
            onCancel={() => {
              setEditing(null);
              setEditText('');
            }}
            onSave={() => void save()}
          />
        ) : (
          <div className="flex items-start gap-2">
            <p className="flex-1 whitespace-pre-wrap break-words font-medium text-foreground/90">{item.text}</p>
            <Button variant="ghost" size="icon" className="h-8 w-8" onClick={copy} aria-label="Kopieren">
              {copied ? <Check className="h-4 w-4 text-green-500" data-testid="copied" /> : <Copy className="h-4 w-4" />}
            </Button>
            <Button
              variant="ghost"
              size="icon"
              className="h-8 w-8"
              aria-label="Bearbeiten"
              onClick={() => {
                setEditing(item);
                setEditText(item.text);
              }}
            >
              <Pencil className="h-4 w-4" />
            </Button>
          </div>
        )}
      </Card>
      <LearnWordsDialog
        open={learning.showLearnDialog}
        onOpenChange={learning.setShowLearnDialog}
        candidates={learning.candidates}
        onConfirm={(words) => void learning.confirmLearn(words)}
      />
    </motion.div>
  );
}
