import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Built files keep the names the desktop host and the browser build's hosting
// rules expect: "<name>-<eight-character fingerprint>.<ext>" under /assets/.
// SQLite's stock worker script drops the "-bundler-friendly" of its source name.
const workerFileName = (chunk: { name: string }): string => `assets/${chunk.name.replace(/-bundler-friendly$/, '')}-[hash:8].js`;

export default defineConfig({
  plugins: [react()],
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
