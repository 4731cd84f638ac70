import { describe, expect, it } from 'vitest';
import { extractNewWordCandidates, isLearnableWord, learningStopWords } from './wordCandidates';
import { joinVocab, splitVocab } from './vocabMirror';

describe('extractNewWordCandidates', () => {
  it.each([
    ['a case-only change', 'das ist cloudwifi', 'Das ist CloudWiFi', []],
    ['an added stop word', 'Ich gehe', 'Ich gehe nicht', []],
    ['an added number and a word with a digit', 'Ruf an', 'Ruf 112 an, Team2', []],
    ['a plain new word', 'Ich nutze Wifi', 'Ich nutze CloudWiFi', [{ word: 'cloudwifi', original: 'CloudWiFi' }]],
    ['leading number sign and trailing exclamation stripped', 'Hallo', 'Hallo #Quillo!', [{ word: 'quillo', original: 'Quillo' }]],
    ['solidus, at sign and digit inside', 'x', 'und/oder max@mail.de ab3c', []],
    ['hyphen inside kept', 'x', 'E-Mail-Adresse.', [{ word: 'e-mail-adresse', original: 'E-Mail-Adresse' }]],
    ['apostrophe and typographic quotes kept', 'x', '„Bob’s“', [{ word: '„bob’s“', original: '„Bob’s“' }]],
    ['a single letter', 'x', 'Plan B', [{ word: 'plan', original: 'Plan' }]],
    ['32 characters are offered', '', 'a'.repeat(32), [{ word: 'a'.repeat(32), original: 'a'.repeat(32) }]],
    ['33 characters are not', '', 'a'.repeat(33), []],
    ['only Greek or Cyrillic letters', 'x', 'Λόγος слово', []],
    ['umlaut only', 'x', 'ßß', [{ word: 'ßß', original: 'ßß' }]],
    ['duplicates keep the first writing', 'x', 'Kubernetes und kubernetes, KUBERNETES', [{ word: 'kubernetes', original: 'Kubernetes' }]],
    [
      'non-breaking and ideographic spaces separate words',
      'Alpha',
      'Alpha\u00a0Beta\u3000Gamma\u202fDelta',
      [
        { word: 'beta', original: 'Beta' },
        { word: 'gamma', original: 'Gamma' },
        { word: 'delta', original: 'Delta' },
      ],
    ],
    ['a word of the old text written with punctuation', 'Neo4j, Zebra!', '(zebra)', []],
    ['punctuation alone', 'x', '-- ... ?!', []],
  ])('%s', (_, oldText, newText, expected) => {
    expect(extractNewWordCandidates(oldText, newText)).toEqual(expected);
  });
});

describe('isLearnableWord', () => {
  it.each([
    ['ab', true],
    ['a', false],
    ['während', false],
    ['the', false],
    ['c#', false],
    ['back\\slash', false],
    ['émile', true],
    ['ça', true], // "a" is a listed letter
    ['çç', false],
  ])('%s -> %s', (word, expected) => {
    expect(isLearnableWord(word)).toBe(expected);
  });

  it('holds 78 distinct stop words', () => {
    expect(learningStopWords.size).toBe(78);
  });
});

describe('vocabulary mirror', () => {
  it('joins with comma and blank', () => {
    expect(joinVocab(['CloudWiFi', 'quillo'])).toBe('CloudWiFi, quillo');
  });

  it('splits at every comma, trims and drops empty pieces', () => {
    expect(splitVocab(' Alpha ,, Beta,   ,Gamma Delta ,')).toEqual(['Alpha', 'Beta', 'Gamma Delta']);
    expect(splitVocab('')).toEqual([]);
  });
});
