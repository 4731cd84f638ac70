import { forwardRef, type HTMLAttributes } from 'react';
import { mergeClassNames } from '../lib/mergeClassNames';

export const Card = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(({ className, ...props }, ref) => (
  <div
    ref={ref}
    className={mergeClassNames('rounded-lg border bg-card text-card-foreground shadow-sm', className)}
    {...props}
  />
));
Card.displayName = 'Card';
