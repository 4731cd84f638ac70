// The native side keeps the vocabulary as one text, where the dictation pipeline reads it.

export function joinVocab(words: string[]): string {
  return words.join(', ');
}

export function splitVocab(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}
