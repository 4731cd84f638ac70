import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge';
import * as backend from './vocabularyBackend';
import { VocabularyEditor } from './VocabularyEditor';

vi.mock('./vocabularyBackend', () => ({
  currentUser: vi.fn(),
  listWords: vi.fn(),
  addWord: vi.fn(),
  removeWord: vi.fn(),
}));

const user = { id: 'u1' };
const flush = () => act(async () => {});
let mirror: string;

function setUp() {
  return installFakeBridge(async (cmd, args) => {
    if (cmd === 'save_vocab') mirror = (args as { vocab: string }).vocab;
    if (cmd === 'get_vocab') return mirror;
    return null;
  });
}

async function type(text: string) {
  fireEvent.change(screen.getByPlaceholderText("Wort hinzufügen (z.B. 'CloudWiFi')"), { target: { value: text } });
  await act(async () => fireEvent.keyDown(screen.getByPlaceholderText("Wort hinzufügen (z.B. 'CloudWiFi')"), { key: 'Enter' }));
}
const field = () => screen.getByPlaceholderText("Wort hinzufügen (z.B. 'CloudWiFi')") as HTMLInputElement;
const shownWords = () => [...screen.getByTestId('vocab-box').querySelectorAll('div')].map((b) => b.textContent);

beforeEach(() => {
  vi.clearAllMocks();
  mirror = '';
  vi.mocked(backend.currentUser).mockResolvedValue(user);
  vi.mocked(backend.listWords).mockResolvedValue(['Alpha', 'Beta']);
  vi.mocked(backend.addWord).mockResolvedValue();
  vi.mocked(backend.removeWord).mockResolvedValue();
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('vocabulary editor', () => {
  it('loads the words and rewrites the mirror', async () => {
    setUp();
    render(<VocabularyEditor />);
    await flush();
    expect(shownWords()).toEqual(['Alpha', 'Beta']);
    expect(mirror).toBe('Alpha, Beta');
    expect(screen.queryByTestId('sync-busy')).toBeNull();
  });

  it('adds a trimmed word, clears on an exact duplicate and adds one in other case', async () => {
    setUp();
    render(<VocabularyEditor />);
    await flush();
    await type('  CloudWiFi ');
    expect(backend.addWord).toHaveBeenCalledWith(user, 'CloudWiFi');
    expect(mirror).toBe('Alpha, Beta, CloudWiFi');
    expect(field().value).toBe('');
    await type('Alpha');
    expect(backend.addWord).toHaveBeenCalledTimes(1);
    expect(field().value).toBe('');
    await type('alpha');
    expect(backend.addWord).toHaveBeenLastCalledWith(user, 'alpha');
    expect(shownWords()).toEqual(['Alpha', 'Beta', 'CloudWiFi', 'alpha']);
  });

  it('keeps the input and the list when adding fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(backend.addWord).mockRejectedValue('offline');
    setUp();
    render(<VocabularyEditor />);
    await flush();
    await type('Gamma');
    expect(errors).toHaveBeenCalledWith('Failed to add word:', 'offline');
    expect(field().value).toBe('Gamma');
    expect(shownWords()).toEqual(['Alpha', 'Beta']);
    expect(screen.getByTestId('sync-error')).toBeTruthy();
  });

  it('logs a refused mirror save and changes nothing else', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeBridge(async (cmd) => {
      if (cmd === 'save_vocab') throw 'cannot write settings.json: No space left on device';
      return null;
    });
    render(<VocabularyEditor />);
    await flush();
    await type('Gamma');
    expect(errors).toHaveBeenCalledWith('Failed to save vocab locally', 'cannot write settings.json: No space left on device');
    expect(shownWords()).toEqual(['Alpha', 'Beta', 'Gamma']);
    expect(field().value).toBe('');
    expect(screen.queryByTestId('sync-error')).toBeNull();
  });

  it('removes every entry equal to the word', async () => {
    vi.mocked(backend.listWords).mockResolvedValue(['Alpha', 'Beta', 'Alpha']);
    setUp();
    render(<VocabularyEditor />);
    await flush();
    await act(async () => fireEvent.click(screen.getAllByRole('button', { name: 'Alpha entfernen' })[0]));
    expect(backend.removeWord).toHaveBeenCalledWith(user, 'Alpha');
    expect(shownWords()).toEqual(['Beta']);
    expect(mirror).toBe('Beta');
  });

  it('falls back to the trimmed non-empty pieces of the mirror after a failed load', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(backend.listWords).mockRejectedValue('500');
    setUp();
    mirror = ' Alpha ,, Beta ,  ,';
    render(<VocabularyEditor />);
    await flush();
    expect(errors).toHaveBeenCalledWith('Failed to load vocab from cloud:', '500');
    expect(shownWords()).toEqual(['Alpha', 'Beta']);
    expect(screen.getByTestId('sync-error')).toBeTruthy();
  });

  it('ends a load without a signed-in user in the error state with the mirror shown', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(backend.currentUser).mockResolvedValue(null);
    const fake = setUp();
    mirror = 'Köln, Quillo';
    render(<VocabularyEditor />);
    await flush();
    expect(shownWords()).toEqual(['Köln', 'Quillo']);
    expect(screen.getByTestId('sync-error')).toBeTruthy();
    expect(screen.queryByTestId('sync-busy')).toBeNull();
    expect(errors).toHaveBeenCalledWith('Failed to load vocab from cloud:', expect.any(Error));
    expect(fake.invoked().some((c) => c.cmd === 'get_vocab')).toBe(true);
  });
});
