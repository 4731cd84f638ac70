import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { WindowRouter } from './WindowRouter';

afterEach(cleanup);

describe('routing by path', () => {
  it('shows the indicator view on /recording-indicator', () => {
    render(<WindowRouter pathname="/recording-indicator" />);
    expect(screen.getByRole('status', { name: 'recording indicator' })).toBeTruthy();
  });

  it.each(['/', '/index.html', '/recording-indicator/', '/settings'])('shows the main view on %s', async (pathname) => {
    render(<WindowRouter pathname={pathname} />);
    expect(screen.queryByRole('status', { name: 'recording indicator' })).toBeNull();
    expect(await screen.findByText(/Loading\.\.\.|Willkommen bei quillo/)).toBeTruthy();
  });
});
