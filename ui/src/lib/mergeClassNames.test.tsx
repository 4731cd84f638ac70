import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { mergeClassNames } from './mergeClassNames';
import { Card } from '../kit/card';
import { Progress } from '../kit/progress';
import { Button } from '../kit/button';

afterEach(cleanup);

describe('mergeClassNames', () => {
  it.each([
    [['a', false, null, undefined, '', 'b'], 'a b'],
    [[['a', ['b']], { c: true, d: false }], 'a b c'],
    [['h-4 w-full', 'h-2'], 'w-full h-2'],
    [['bg-card border', 'bg-red-500 border-white/10'], 'border bg-red-500 border-white/10'],
  ])('joins %j as "%s"', (input, expected) => {
    expect(mergeClassNames(...input)).toBe(expected);
  });
});

describe('kit classes', () => {
  it('lets a view replace the height of Progress and the background of Card', () => {
    render(
      <>
        <Progress value={40} className="h-2" data-testid="p" />
        <Card className="bg-card/50 border-white/10" data-testid="c" />
      </>,
    );
    const progress = screen.getByTestId('p').className.split(' ');
    expect(progress).toContain('h-2');
    expect(progress).not.toContain('h-4');
    const card = screen.getByTestId('c').className.split(' ');
    expect(card).toContain('bg-card/50');
    expect(card).not.toContain('bg-card');
  });

  it.each([
    [undefined, 'translateX(-100%)'],
    [0, 'translateX(-100%)'],
    [100, 'translateX(-0%)'],
    [37.5, 'translateX(-62.5%)'],
  ])('moves the Progress fill for value %s to %s', (value, transform) => {
    const { container } = render(<Progress value={value} />);
    expect((container.querySelector('[role=progressbar] > div') as HTMLElement).style.transform).toBe(transform);
  });

  it('renders the child with the button classes under asChild', () => {
    render(
      <Button asChild variant="link">
        <a href="#x">link</a>
      </Button>,
    );
    const link = screen.getByRole('link', { name: 'link' });
    expect(link.className).toContain('text-primary');
    expect(screen.queryByRole('button')).toBeNull();
  });
});
