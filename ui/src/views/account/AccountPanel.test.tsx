import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import type { Session } from '@supabase/supabase-js';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge';
import { AccountPanel } from './AccountPanel';

// A fake feed, to hand the panel rows that carry only some of the columns.
const feed = vi.hoisted(() => ({
  filter: undefined as Record<string, string> | undefined,
  onChange: (_: { new: object }) => {},
  removed: 0,
  made: 0,
  // Set by a test to hold a removal back.
  removal: undefined as Promise<void> | undefined,
}));

vi.mock('../../backendClient', () => {
  const channel = {
    on: (_kind: string, filter: Record<string, string>, handler: (change: { new: object }) => void) => {
      feed.filter = filter;
      feed.onChange = handler;
      return channel;
    },
    subscribe: () => channel,
  };
  const query = {
    select: () => query,
    eq: () => query,
    single: async () => ({ data: { trees_planted: 2, total_minutes_recorded: 34 } }),
  };
  return {
    backendClient: {
      from: () => query,
      channel: () => {
        feed.made++;
        return channel;
      },
      removeChannel: async () => {
        await feed.removal;
        feed.removed++;
      },
      auth: { signOut: async () => ({}) },
    },
  };
});

const session = { user: { id: 'u1', email: 'anna@example.test', user_metadata: {} } } as unknown as Session;

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

describe('account panel', () => {
  it('follows profile updates column by column and removes the feed when it goes away', async () => {
    installFakeBridge(async () => null);
    const { unmount } = render(<AccountPanel session={session} />);
    await act(async () => {});
    expect(feed.filter).toEqual({ event: 'UPDATE', schema: 'public', table: 'profiles', filter: 'id=eq.u1' });
    expect(screen.getByTestId('trees').textContent).toBe('2');
    expect(screen.getByTestId('next-tree').textContent).toBe('11 min');

    act(() => feed.onChange({ new: { trees_planted: 3 } }));
    expect(screen.getByTestId('trees').textContent).toBe('3');
    expect(screen.getByTestId('next-tree').textContent).toBe('11 min');

    act(() => feed.onChange({ new: { total_minutes_recorded: 30 } }));
    expect(screen.getByTestId('next-tree').textContent).toBe('15 min');
    unmount();
    await act(async () => {});
    expect(feed.removed).toBe(1);
  });

  it('makes the feed again only once the previous one is removed', async () => {
    installFakeBridge(async () => null);
    let release = () => {};
    feed.removal = new Promise<void>((resolve) => (release = resolve));
    const made = feed.made;
    const removed = feed.removed;
    const first = render(<AccountPanel session={session} />);
    await act(async () => {});
    expect(feed.made).toBe(made + 1);
    first.unmount();
    render(<AccountPanel session={session} />);
    await act(async () => {});
    expect(feed.made).toBe(made + 1); // the old one is still being removed
    await act(async () => release());
    expect(feed.removed).toBe(removed + 1);
    expect(feed.made).toBe(made + 2);
    feed.removal = undefined;
  });
});
