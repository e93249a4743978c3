import path from 'node:path';
import { defineConfig } from 'vite';

// The page writer as one script that the harness injects into the real window.
export default defineConfig({
  logLevel: 'warn',
  build: {
    outDir: path.resolve(import.meta.dirname, '../../build/crash'),
    emptyOutDir: true,
    minify: true,
    target: 'es2022',
    lib: {
      entry: path.resolve(import.meta.dirname, 'page-writer.ts'),
      formats: ['iife'],
      name: 'crashWriterBundle',
      fileName: () => 'page-writer.js',
    },
  },
});
