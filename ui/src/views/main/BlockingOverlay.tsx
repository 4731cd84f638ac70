import type { ReactNode } from 'react';
import { motion } from 'framer-motion';
import { Card } from '../../kit/card';

// Covers the whole window above everything else; nothing behind it can be reached.
export function BlockingOverlay({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={label}
      className="fixed inset-0 z-[100] flex items-center justify-center bg-background/95 backdrop-blur-sm"
    >
      <motion.div
        initial={{ opacity: 0, scale: 0.95 }}
        animate={{ opacity: 1, scale: 1 }}
        transition={{ duration: 0.3 }}
        className="w-full max-w-md"
      >
        <Card className="p-8 text-center">{children}</Card>
      </motion.div>
    </div>
  );
}
