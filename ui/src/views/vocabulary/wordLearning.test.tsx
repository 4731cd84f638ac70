import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import * as backend from './vocabularyBackend';
import { LearnWordsDialog } from './LearnWordsDialog';
import { useWordLearning } from './useWordLearning';

vi.mock('./vocabularyBackend', () => ({
  currentUser: vi.fn(),
  insertWord: vi.fn(),
  learnWords: vi.fn(),
}));

const user = { id: 'u1' };
beforeEach(() => {
  vi.clearAllMocks();
  vi.mocked(backend.currentUser).mockResolvedValue(user);
  vi.mocked(backend.learnWords).mockResolvedValue(null);
  vi.mocked(backend.insertWord).mockResolvedValue(null);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('useWordLearning', () => {
  it('opens the offer only when a correction adds learnable words', () => {
    const { result } = renderHook(() => useWordLearning());
    let found = true;
    act(() => void (found = result.current.checkForNewWords('das ist gut', 'Das ist GUT')));
    expect(found).toBe(false);
    expect(result.current.showLearnDialog).toBe(false);
    act(() => void (found = result.current.checkForNewWords('das ist gut', 'das ist Kubernetes')));
    expect(found).toBe(true);
    expect(result.current.showLearnDialog).toBe(true);
    expect(result.current.candidates).toEqual([{ word: 'kubernetes', original: 'Kubernetes' }]);
  });

  it('stores the chosen words at once and closes', async () => {
    const { result } = renderHook(() => useWordLearning());
    act(() => void result.current.checkForNewWords('', 'Kubernetes Helm'));
    await act(() => result.current.confirmLearn(['kubernetes', 'helm']));
    expect(backend.learnWords).toHaveBeenCalledWith(user, ['kubernetes', 'helm']);
    expect(backend.insertWord).not.toHaveBeenCalled();
    expect(result.current.showLearnDialog).toBe(false);
  });

  it('falls back to single inserts in order, ignoring their answers and logging what throws', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(backend.learnWords).mockResolvedValue({ message: 'no upsert' });
    vi.mocked(backend.insertWord)
      .mockResolvedValueOnce({ code: '23505', message: 'duplicate key' })
      .mockRejectedValueOnce('network')
      .mockResolvedValueOnce(null);
    const { result } = renderHook(() => useWordLearning());
    act(() => void result.current.checkForNewWords('', 'Kubernetes Helm Istio'));
    await act(() => result.current.confirmLearn(['kubernetes', 'helm', 'istio']));
    expect(vi.mocked(backend.insertWord).mock.calls).toEqual([
      [user, 'kubernetes'],
      [user, 'helm'],
      [user, 'istio'],
    ]);
    expect(errors.mock.calls).toEqual([['Failed to learn words', 'network']]);
    expect(result.current.showLearnDialog).toBe(false);
  });

  it('stores nothing while signed out and still closes', async () => {
    vi.mocked(backend.currentUser).mockResolvedValue(null);
    const { result } = renderHook(() => useWordLearning());
    act(() => void result.current.checkForNewWords('', 'Kubernetes'));
    await act(() => result.current.confirmLearn(['kubernetes']));
    expect(backend.learnWords).not.toHaveBeenCalled();
    expect(result.current.showLearnDialog).toBe(false);
  });

  it('logs a thrown failure and closes', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(backend.learnWords).mockRejectedValue('network');
    const { result } = renderHook(() => useWordLearning());
    act(() => void result.current.checkForNewWords('', 'Kubernetes'));
    await act(() => result.current.confirmLearn(['kubernetes']));
    expect(errors).toHaveBeenCalledWith('Failed to learn words', 'network');
    expect(result.current.showLearnDialog).toBe(false);
  });
});

describe('LearnWordsDialog', () => {
  const candidates = [
    { word: 'kubernetes', original: 'Kubernetes' },
    { word: 'helm', original: 'Helm' },
  ];

  it('selects all, counts the selection and confirms the lower-case words', () => {
    const onConfirm = vi.fn();
    const onOpenChange = vi.fn();
    render(<LearnWordsDialog open candidates={candidates} onConfirm={onConfirm} onOpenChange={onOpenChange} />);
    expect(screen.getByRole('button', { name: '2 Wörter lernen' })).toBeTruthy();
    fireEvent.click(screen.getByText('Kubernetes'));
    expect(screen.getByRole('button', { name: '1 Wort lernen' })).toBeTruthy();
    fireEvent.click(screen.getByText('Helm'));
    expect((screen.getByRole('button', { name: '0 Wörter lernen' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Helm'));
    fireEvent.click(screen.getByRole('button', { name: '1 Wort lernen' }));
    expect(onConfirm).toHaveBeenCalledWith(['helm']);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('closes on "Abbrechen" without storing', () => {
    const onConfirm = vi.fn();
    const onOpenChange = vi.fn();
    render(<LearnWordsDialog open candidates={candidates} onConfirm={onConfirm} onOpenChange={onOpenChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Abbrechen' }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
