// Builds the first-paint benchmark's bare React page: the interface's own
// start page (app/index.html) whose module script is React drawing one
// heading with the interface's stylesheet, built as the interface is. It is
// placed beside the interface in `dist`, its page as /react-reference.html and
// its files under /assets/, so the service answers it with the same headers.
// The function returned takes it away again, leaving every file the interface
// had.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { build } from 'vite';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const app = path.join(repo, 'app');

export async function addReactReference(dist: string): Promise<() => void> {
  // Under the repository, so that the page's imports find its packages.
  mkdirSync(path.join(repo, 'build'), { recursive: true });
  const root = mkdtempSync(path.join(repo, 'build', 'react-reference-'));
  try {
    const stylesheet = path.relative(root, path.join(app, 'shell/styles/index.css')).split(path.sep).join('/');
    writeFileSync(path.join(root, 'index.html'), readFileSync(path.join(app, 'index.html'), 'utf8'));
    writeFileSync(
      path.join(root, 'main.tsx'),
      `import '${stylesheet}';\nimport { createRoot } from 'react-dom/client';\n\ncreateRoot(document.getElementById('root')!).render(<h1>Sign in</h1>);\n`,
    );
    const out = path.join(root, 'dist');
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
    rmSync(root, { recursive: true, force: true });
  }
}
