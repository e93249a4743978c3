// Builds the first-paint benchmark's bare React page (react-reference/) the
// way the interface is built, and places it beside the interface in `dist`:
// its page as /react-reference.html, its files under /assets/, so the service
// answers it with the same headers. The function returned takes it away again,
// leaving every file the interface had.
import { copyFileSync, existsSync, mkdtempSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { build } from 'vite';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), 'react-reference');

export async function addReactReference(dist: string): Promise<() => void> {
  const out = mkdtempSync(path.join(tmpdir(), 'quillory-react-reference-'));
  try {
    await build({
      root,
      configFile: false,
      logLevel: 'warn',
      plugins: [react()],
      base: '/',
      build: {
        outDir: out,
        emptyOutDir: true,
        target: 'es2022',
        sourcemap: false,
        rolldownOptions: {
          output: {
            entryFileNames: 'assets/[name]-[hash:8].js',
            chunkFileNames: 'assets/[name]-[hash:8].js',
            assetFileNames: 'assets/[name]-[hash:8][extname]',
          },
        },
      },
    });
    const added: string[] = [];
    for (const name of readdirSync(path.join(out, 'assets'))) {
      const target = path.join(dist, 'assets', name);
      if (existsSync(target)) continue;
      copyFileSync(path.join(out, 'assets', name), target);
      added.push(target);
    }
    const page = path.join(dist, 'react-reference.html');
    renameSync(path.join(out, 'index.html'), page);
    added.push(page);
    return () => {
      for (const file of added) rmSync(file, { force: true });
    };
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}
