import { forwardRef, type HTMLAttributes } from 'react';
import { mergeClassNames } from '../lib/mergeClassNames';

// Native scroll bars on purpose: the system's own look and behaviour.
export const ScrollArea = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(({ className, ...props }, ref) => (
  <div ref={ref} className={mergeClassNames('relative overflow-auto', className)} {...props} />
));
ScrollArea.displayName = 'ScrollArea';
