import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { brotliCompress, constants as zlibConstants, gzip } from 'node:zlib';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// Built files keep the names the desktop host and the browser build's hosting
// rules expect: "<name>-<eight-character fingerprint>.<ext>" under /assets/.
// SQLite's stock worker script drops the "-bundler-friendly" of its source name.
const workerFileName = (chunk: { name: string }): string => `assets/${chunk.name.replace(/-bundler-friendly$/, '')}-[hash:8].js`;

// The local service sends a browser these copies when it accepts them
// (`Accept-Encoding`). The desktop program compresses what it embeds itself
// and leaves them out.
const compressible = new Set(['.html', '.js', '.mjs', '.css', '.wasm', '.json', '.svg', '.txt']);
/** Smaller files gain less than the headers cost. */
const minimumCompressedSize = 1024;
const compressors: [string, (bytes: Buffer) => Promise<Buffer>][] = [
  ['.br', (bytes) => promisify(brotliCompress)(bytes, { params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 11 } })],
  ['.gz', (bytes) => promisify(gzip)(bytes, { level: 9 })],
];

/** Writes a Brotli and a gzip copy beside every compressible file of the build. */
function precompress(): Plugin {
  let outDir = '';
  return {
    name: 'quillory-precompress',
    apply: 'build',
    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir);
    },
    async closeBundle() {
      const entries = await readdir(outDir, { recursive: true, withFileTypes: true });
      const files = entries.filter((e) => e.isFile() && compressible.has(path.extname(e.name))).map((e) => path.join(e.parentPath, e.name));
      await Promise.all(
        files.map(async (file) => {
          const bytes = await readFile(file);
          if (bytes.length < minimumCompressedSize) return;
          for (const [suffix, compress] of compressors) {
            const packed = await compress(bytes);
            if (packed.length < bytes.length) await writeFile(file + suffix, packed);
          }
        }),
      );
    },
  };
}

export default defineConfig({
  plugins: [react(), precompress()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    // Warns when a chunk outgrows what the first screen and the largest on-demand
    // part (the editor) need today.
    chunkSizeWarningLimit: 600,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
  worker: {
    format: 'es',
    rolldownOptions: {
      output: {
        entryFileNames: workerFileName,
        chunkFileNames: workerFileName,
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
  optimizeDeps: { exclude: ['@sqlite.org/sqlite-wasm'] },
});
