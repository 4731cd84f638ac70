import type { HTMLAttributes } from 'react';
import { cva, type VariantProps } from 'class-variance-authority';
import { mergeClassNames } from '../lib/mergeClassNames';

export const badgeVariants = cva(
  'inline-flex items-center justify-center rounded-full border px-2.5 py-0.5 text-xs font-semibold transition-colors focus:outline-none focus:ring-2 focus:ring-ring focus:ring-offset-2',
  {
    variants: {
      variant: { secondary: 'border-transparent bg-secondary text-secondary-foreground hover:bg-secondary/80' },
    },
    defaultVariants: { variant: 'secondary' },
  },
);

export interface BadgeProps extends HTMLAttributes<HTMLDivElement>, VariantProps<typeof badgeVariants> {}

export function Badge({ className, variant, ...props }: BadgeProps) {
  return <div className={mergeClassNames(badgeVariants({ variant }), className)} {...props} />;
}
