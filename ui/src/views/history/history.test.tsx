import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { LastTranscriptionCard } from './LastTranscriptionCard';
import { HistoryList } from './HistoryList';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge';
import type { HistoryItem } from './historyItem';

const item = (id: string, text: string): HistoryItem => ({ id, text, timestamp: 1700000000000, duration_ms: 1, word_count: 1 });
const flush = () => act(async () => {});

let stored: HistoryItem[];
let copyFails: boolean;
function setUp() {
  return installFakeBridge(async (cmd, args) => {
    if (cmd === 'get_history') return stored;
    if (cmd === 'copy_to_clipboard' && copyFails) throw 'clipboard busy';
    void args;
    return null;
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  stored = [];
  copyFails = false;
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('last result card', () => {
  it('shows nothing for an empty history and reloads 500 ms after each success', async () => {
    const fake = setUp();
    render(<LastTranscriptionCard />);
    await flush();
    expect(screen.queryByText('Letzte Aufnahme')).toBeNull();
    stored = [item('b', 'zweiter\n  Text'), item('a', 'erster')];
    act(() => fake.emit('transcription-success', 'zweiter'));
    await act(async () => vi.advanceTimersByTime(499));
    expect(screen.queryByText('Letzte Aufnahme')).toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getByTestId('last-transcription').querySelector('p')!.textContent).toBe('zweiter\n  Text');
  });

  it('keeps the copy mark 2 s from the first copy, not extended by a second', async () => {
    stored = [item('a', 'eins')];
    const fake = setUp();
    render(<LastTranscriptionCard />);
    await flush();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Kopieren' })));
    expect(fake.invoked()).toContainEqual({ cmd: 'copy_to_clipboard', args: { text: 'eins' } });
    await act(async () => vi.advanceTimersByTime(1500));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Kopieren' })));
    await act(async () => vi.advanceTimersByTime(499));
    expect(screen.queryByTestId('copied')).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.queryByTestId('copied')).toBeNull();
  });

  it('shows no mark and logs when copying fails', async () => {
    stored = [item('a', 'eins')];
    copyFails = true;
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    setUp();
    render(<LastTranscriptionCard />);
    await flush();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Kopieren' })));
    expect(screen.queryByTestId('copied')).toBeNull();
    expect(log).toHaveBeenCalledWith('Failed to copy to clipboard', 'clipboard busy');
  });

  it('saves an edit to the transcript it began on, even when a newer one arrived', async () => {
    stored = [item('a', 'alt')];
    const fake = setUp();
    render(<LastTranscriptionCard />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Bearbeiten' }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'korrigiert' } });
    stored = [item('b', 'neu'), item('a', 'alt')];
    act(() => fake.emit('transcription-success', 'neu'));
    await act(async () => vi.advanceTimersByTime(500));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Speichern/ })));
    expect(fake.invoked().filter((c) => c.cmd === 'update_history_item')).toEqual([
      { cmd: 'update_history_item', args: { id: 'a', newText: 'korrigiert' } },
    ]);
    expect(screen.getByTestId('last-transcription').textContent).toContain('neu');
  });

  it('shows the edited text at once and the old one again when the save is refused', async () => {
    stored = [item('a', 'alt')];
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    let refuse: (reason: string) => void = () => {};
    installFakeBridge((cmd) => {
      if (cmd === 'get_history') return Promise.resolve(stored);
      if (cmd === 'update_history_item') return new Promise((_, reject) => (refuse = reject));
      return Promise.resolve(null);
    });
    render(<LastTranscriptionCard />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Bearbeiten' }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '<img src=x onerror=alert(1)>' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Speichern/ })));
    const card = screen.getByTestId('last-transcription');
    expect(card.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(card.querySelector('img')).toBeNull();
    await act(async () => refuse('cannot write history.json: No space left on device'));
    expect(card.querySelector('p')!.textContent).toBe('alt');
    expect(log).toHaveBeenCalledWith('Failed to update history item', 'cannot write history.json: No space left on device');
  });
});

describe('history list', () => {
  it('shows the empty line, and the stored items after Refresh', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = setUp();
    render(<HistoryList />);
    await flush();
    expect(screen.getByText('Keine Aufnahmen vorhanden.')).toBeTruthy();
    stored = [item('b', 'zwei'), item('a', 'eins')];
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Refresh' })));
    expect(screen.getAllByTestId('history-item').map((c) => c.querySelector('p')!.textContent)).toEqual(['zwei', 'eins']);
    expect(fake.invoked().filter((c) => c.cmd === 'get_history')).toHaveLength(2);
    expect(log).not.toHaveBeenCalled();
  });

  it('keeps the list when loading fails', async () => {
    stored = [item('a', 'eins')];
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = setUp();
    render(<HistoryList />);
    await flush();
    fake.bridge.invoke.mockImplementation(async () => {
      throw 'history.json unreadable';
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Refresh' })));
    expect(screen.getAllByTestId('history-item')).toHaveLength(1);
    expect(log).toHaveBeenCalledWith('Failed to load history', 'history.json unreadable');
  });

  it('moves the copy mark to the second item and clears it 2 s after the second copy', async () => {
    stored = [item('b', 'zwei'), item('a', 'eins')];
    setUp();
    render(<HistoryList />);
    await flush();
    const [first, second] = screen.getAllByRole('button', { name: 'Kopieren' });
    await act(async () => fireEvent.click(first));
    await act(async () => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(second));
    const marked = () => screen.getAllByTestId('history-item').map((c) => c.querySelector('[data-testid=copied]') !== null);
    expect(marked()).toEqual([false, true]);
    await act(async () => vi.advanceTimersByTime(1999));
    expect(marked()).toEqual([false, true]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(marked()).toEqual([false, false]);
  });

  it('shows the old text again when a save is refused, and leaves a later edit alone', async () => {
    stored = [item('b', 'zwei'), item('a', 'eins')];
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers: Array<{ id: string; reject: (reason: string) => void; resolve: () => void }> = [];
    installFakeBridge((cmd, args) => {
      if (cmd === 'get_history') return Promise.resolve(stored);
      if (cmd === 'update_history_item') {
        return new Promise((resolve, reject) =>
          answers.push({ id: (args as { id: string }).id, reject, resolve: () => resolve(null) }),
        );
      }
      return Promise.resolve(null);
    });
    render(<HistoryList />);
    await flush();
    const texts = () => screen.getAllByTestId('history-item').map((c) => c.querySelector('p')!.textContent);
    const edit = async (index: number, text: string) => {
      fireEvent.click(screen.getAllByRole('button', { name: 'Bearbeiten' })[index]);
      fireEvent.change(screen.getByRole('textbox'), { target: { value: text } });
      await act(async () => fireEvent.click(screen.getByRole('button', { name: /Speichern/ })));
    };
    await edit(0, 'zwei zwei');
    await edit(1, 'eins!');
    await edit(1, 'eins!!');
    expect(texts()).toEqual(['zwei zwei', 'eins!!']);
    await act(async () => answers[0].reject('the text is longer than 256 KiB'));
    // The first edit of "a" is refused after the second replaced it: the second stays.
    await act(async () => answers[1].reject('No space left on device'));
    await act(async () => answers[2].resolve());
    expect(texts()).toEqual(['zwei', 'eins!!']);
    expect(log).toHaveBeenCalledWith('Failed to update history item', 'the text is longer than 256 KiB');
  });

  it('edits one item at a time and saves only that one', async () => {
    stored = [item('b', 'zwei'), item('a', 'eins')];
    const fake = setUp();
    render(<HistoryList />);
    await flush();
    const [editB, editA] = screen.getAllByRole('button', { name: 'Bearbeiten' });
    fireEvent.click(editB);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'verworfen' } });
    fireEvent.click(editA);
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('eins');
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'eins!' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Speichern/ })));
    expect(screen.getAllByTestId('history-item').map((c) => c.querySelector('p')!.textContent)).toEqual(['zwei', 'eins!']);
    expect(fake.invoked().filter((c) => c.cmd === 'update_history_item')).toEqual([
      { cmd: 'update_history_item', args: { id: 'a', newText: 'eins!' } },
    ]);
  });
});
