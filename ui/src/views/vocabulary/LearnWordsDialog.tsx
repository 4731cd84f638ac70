import { useEffect, useState } from 'react';
import { BookOpen, Check } from 'lucide-react';
import { Button } from '../../kit/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../kit/dialog';
import { mergeClassNames } from '../../lib/mergeClassNames';
import type { WordCandidate } from './wordCandidates';

export function LearnWordsDialog({
  open,
  onOpenChange,
  candidates,
  onConfirm,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  candidates: WordCandidate[];
  onConfirm: (words: string[]) => void;
}) {
  const [selected, setSelected] = useState<Set<string>>(new Set());

  useEffect(() => {
    if (open && candidates.length > 0) setSelected(new Set(candidates.map((c) => c.word)));
  }, [open, candidates]);

  const toggle = (word: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(word)) next.add(word);
      return next;
    });

  const confirm = () => {
    onConfirm(candidates.map((c) => c.word).filter((w) => selected.has(w)));
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-md">
        <DialogHeader>
          <div className="flex h-10 w-10 items-center justify-center rounded-full bg-primary/15">
            <BookOpen className="h-5 w-5 text-primary" />
          </div>
          {/* Its own column: the header's spacing would put the description 6 px below. */}
          <div className="flex flex-col gap-1">
            <DialogTitle>Wörterbuch erweitern</DialogTitle>
            <DialogDescription>Diese Wörter können gelernt werden, um sie künftig besser zu erkennen.</DialogDescription>
          </div>
        </DialogHeader>
        <div className="flex max-h-60 flex-col gap-2 overflow-y-auto">
          {candidates.map((candidate) => {
            const on = selected.has(candidate.word);
            return (
              <button
                key={candidate.word}
                type="button"
                aria-pressed={on}
                onClick={() => toggle(candidate.word)}
                className={mergeClassNames(
                  'flex w-full items-center justify-between rounded-md border px-3 py-2',
                  on
                    ? 'border-primary bg-primary/10 text-foreground'
                    : 'border-[rgb(51,65,85)] bg-[rgb(30,41,59)]/50 text-muted-foreground hover:bg-[rgb(30,41,59)]',
                )}
              >
                <span className={mergeClassNames('font-medium', !on && 'opacity-70')}>{candidate.original}</span>
                <span
                  className={mergeClassNames(
                    'flex h-5 w-5 items-center justify-center rounded border',
                    on ? 'border-primary bg-primary' : 'border-[rgb(71,85,105)]',
                  )}
                >
                  {on && <Check className="h-3 w-3 text-white" />}
                </span>
              </button>
            );
          })}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Abbrechen
          </Button>
          <Button disabled={selected.size === 0} onClick={confirm}>
            {`${selected.size} ${selected.size === 1 ? 'Wort' : 'Wörter'} lernen`}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
