import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { ModelDownloadOverlay } from './ModelDownloadOverlay';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge';

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const flush = () => act(async () => {});

describe('model overlay', () => {
  it('does nothing until enabled, then completes at once for a present model', async () => {
    const fake = installFakeBridge(async (cmd) => (cmd === 'check_model_status' ? true : null));
    const done = vi.fn();
    const { rerender } = render(<ModelDownloadOverlay enabled={false} onComplete={done} />);
    await flush();
    expect(fake.invoked()).toEqual([]);
    rerender(<ModelDownloadOverlay enabled onComplete={done} />);
    await flush();
    rerender(<ModelDownloadOverlay enabled onComplete={done} />);
    await flush();
    expect(done).toHaveBeenCalledTimes(1);
    expect(fake.invoked().map((c) => c.cmd)).toEqual(['check_model_status']);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('listens before it downloads and shows the progress', async () => {
    let finish!: () => void;
    const fake = installFakeBridge(async (cmd) => {
      if (cmd === 'check_model_status') return false;
      if (cmd === 'download_model') {
        expect(fake.listening('model-download-progress')).toBe(1);
        return new Promise<null>((resolve) => (finish = () => resolve(null)));
      }
      return null;
    });
    const done = vi.fn();
    render(<ModelDownloadOverlay onComplete={done} />);
    await flush();
    expect(screen.getByText('Downloading AI Model', { selector: 'h2' })).toBeTruthy();
    expect(screen.getByTestId('download-percent').textContent).toBe('0.0%');
    act(() => fake.emit('model-download-progress', 42.25));
    expect(screen.getByTestId('download-percent').textContent).toBe('42.3%');
    act(() => fake.emit('model-download-progress', 'viel'));
    expect(screen.getByTestId('download-percent').textContent).toBe('42.3%');
    await act(async () => finish());
    expect(done).toHaveBeenCalledTimes(1);
    expect(fake.listening('model-download-progress')).toBe(0);
  });

  it('completes when the download succeeded but its listener cannot be removed', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = installFakeBridge(async (cmd) => (cmd === 'check_model_status' ? false : null));
    fake.bridge.listen.mockImplementationOnce(async () => async () => {
      throw 'bridge closed';
    });
    const done = vi.fn();
    render(<ModelDownloadOverlay onComplete={done} />);
    await flush();
    expect(done).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(log).toHaveBeenCalledWith('Failed to stop listening to download progress:', 'bridge closed');
  });

  it.each([
    ['check', { check_model_status: 'disk error' }, 'Failed to check AI model status.', 'Failed to check model:'],
    ['download', { check_model_status: false, download_model: 'HTTP 404' }, 'Failed to download AI model. Please check your internet connection.', 'Download failed:'],
  ])('shows the %s failure and stays', async (_name, answers, shown, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeBridge(async (cmd) => {
      const answer = (answers as Record<string, unknown>)[cmd];
      if (typeof answer === 'string') throw answer;
      return answer ?? null;
    });
    const done = vi.fn();
    render(<ModelDownloadOverlay onComplete={done} />);
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(shown);
    expect(log.mock.calls[0][0]).toBe(logged);
    expect(done).not.toHaveBeenCalled();
  });
});
