import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

// Later utility classes win over earlier ones that set the same property, so a view's
// classes override a kit component's own.
export function mergeClassNames(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
