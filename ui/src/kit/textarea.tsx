import { forwardRef, type TextareaHTMLAttributes } from 'react';
import { mergeClassNames } from '../lib/mergeClassNames';
import { fieldClasses } from './input';

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(
  ({ className, ...props }, ref) => (
    <textarea ref={ref} className={mergeClassNames(fieldClasses, 'min-h-[80px]', className)} {...props} />
  ),
);
Textarea.displayName = 'Textarea';
