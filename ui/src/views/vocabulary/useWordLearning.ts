import { useCallback, useState } from 'react';
import { extractNewWordCandidates, type WordCandidate } from './wordCandidates';
import { currentUser, insertWord, learnWords } from './vocabularyBackend';

// Offers the words a correction added; learned words reach the editor and the mirror at its next load.
export function useWordLearning() {
  const [showLearnDialog, setShowLearnDialog] = useState(false);
  const [candidates, setCandidates] = useState<WordCandidate[]>([]);

  const checkForNewWords = useCallback((oldText: string, newText: string) => {
    const found = extractNewWordCandidates(oldText, newText);
    if (found.length === 0) return false;
    setCandidates(found);
    setShowLearnDialog(true);
    return true;
  }, []);

  const confirmLearn = useCallback(async (words: string[]) => {
    try {
      if (words.length === 0) return;
      const user = await currentUser();
      if (!user) return;
      const error = await learnWords(user, words);
      if (!error) return;
      // Answers are ignored (a word already stored answers with an error); a call that
      // throws is logged, and the words after it still go in.
      for (const word of words) {
        try {
          await insertWord(user, word);
        } catch (error) {
          console.error('Failed to learn words', error);
        }
      }
    } catch (error) {
      console.error('Failed to learn words', error);
    } finally {
      setShowLearnDialog(false);
    }
  }, []);

  return { showLearnDialog, setShowLearnDialog, candidates, checkForNewWords, confirmLearn };
}
