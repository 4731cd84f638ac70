import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script by design: the native side embeds a fixed set of files.
    chunkSizeWarningLimit: 1000,
  },
  test: {
    projects: [
      {
        extends: true,
        test: { name: 'unit', environment: 'jsdom', include: ['src/**/*.test.{ts,tsx}'] },
      },
      {
        // Flows in headless Chromium against the page built by the global setup.
        extends: true,
        test: {
          name: 'flows',
          environment: 'node',
          include: ['e2e/**/*.test.ts'],
          globalSetup: ['e2e/buildPage.ts'],
          // Each file drives a Chromium of its own (several processes): one file per two
          // processors keeps a file's waits from measuring the other files' load.
          maxWorkers: '50%',
          testTimeout: 30000,
          hookTimeout: 60000,
        },
      },
    ],
  },
});
