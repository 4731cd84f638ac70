import type { ReactNode } from 'react';

// The word learning that saved edits are offered to. For now it finds no words and so never
// opens a dialog; the vocabulary views replace this module.
export function useWordLearning(): {
  checkForNewWords: (oldText: string, newText: string) => void;
  learnWordsDialog: ReactNode;
} {
  return { checkForNewWords: () => {}, learnWordsDialog: null };
}
