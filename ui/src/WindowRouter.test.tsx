import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { WindowRouter } from './WindowRouter';

afterEach(cleanup);

describe('routing by path', () => {
  it('shows the indicator view on /recording-indicator', () => {
    render(<WindowRouter pathname="/recording-indicator" />);
    expect(screen.getByRole('status', { name: 'recording indicator' })).toBeTruthy();
    expect(screen.queryByRole('heading')).toBeNull();
  });

  it.each(['/', '/index.html', '/recording-indicator/', '/settings'])('shows the main view on %s', (pathname) => {
    render(<WindowRouter pathname={pathname} />);
    expect(screen.getByRole('heading', { name: 'quillo' })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });
});
