// Finds words a user typed into a transcript while correcting it, to offer them for the vocabulary.

export interface WordCandidate {
  word: string; // lower-cased, as it would be stored
  original: string; // as first written in the new text, punctuation stripped
}

export const minWordLength = 2;
export const maxWordLength = 32;

export const learningStopWords = new Set([
  'the', 'and', 'to', 'of', 'a', 'in', 'is', 'it', 'you', 'that', 'with', 'for', 'on', 'not', 'at', 'this', 'but',
  'der', 'die', 'das', 'und', 'zu', 'von', 'in', 'ist', 'es', 'du', 'dass', 'mit', 'für', 'auf', 'nicht', 'an',
  'dies', 'aber', 'eine', 'einer', 'einem', 'einen', 'den', 'dem', 'des', 'ich', 'wir', 'sie', 'er', 'ihr', 'sein',
  'haben', 'werden', 'kann', 'wird', 'sind', 'war', 'hat', 'bei', 'aus', 'wenn', 'auch', 'nur', 'noch', 'wie', 'so',
  'oder', 'mehr', 'am', 'im', 'um', 'als', 'nach', 'vor', 'über', 'unter', 'durch', 'gegen', 'ohne', 'bis', 'seit',
  'während',
]);

// JavaScript's \s is exactly the white space a transcript may carry, including U+00A0 and U+3000.
const whiteSpace = /\s+/;
const edgePunctuation = /^[.,/#!$%^&*;:{}=\-_`~()"?]+|[.,/#!$%^&*;:{}=\-_`~()"?]+$/g;

function tokenise(text: string): WordCandidate[] {
  const tokens: WordCandidate[] = [];
  for (const piece of text.split(whiteSpace)) {
    const original = piece.replace(edgePunctuation, '');
    const word = original.toLowerCase();
    if (word !== '') tokens.push({ word, original });
  }
  return tokens;
}

export function isLearnableWord(word: string): boolean {
  if (word.length < minWordLength || word.length > maxWordLength) return false;
  if (learningStopWords.has(word)) return false;
  if (/[0-9]/.test(word)) return false;
  if (/[@/\\#]/.test(word)) return false;
  return /[a-zäöüßéàè]/.test(word);
}

export function extractNewWordCandidates(oldText: string, newText: string): WordCandidate[] {
  const known = new Set(tokenise(oldText).map((t) => t.word));
  const seen = new Set<string>();
  const candidates: WordCandidate[] = [];
  for (const token of tokenise(newText)) {
    if (known.has(token.word) || seen.has(token.word) || !isLearnableWord(token.word)) continue;
    seen.add(token.word);
    candidates.push(token);
  }
  return candidates;
}
