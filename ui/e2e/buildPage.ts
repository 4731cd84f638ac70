import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    pageDir: string;
  }
}

// Builds the page as shipped, into a folder of its own, so that the flows test the
// current sources and never touch ui/dist.
export default async function setup(project: TestProject) {
  const outDir = mkdtempSync(path.join(tmpdir(), 'quillo-page-'));
  await build({
    root: path.resolve(import.meta.dirname, '..'),
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  project.provide('pageDir', outDir);
  return () => rmSync(outDir, { recursive: true, force: true });
}
