import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The interface is served from the root of its own origin (embedded in the
// desktop program, or hosted by the local service for the browser build).
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
  },
  worker: { format: 'es' },
  optimizeDeps: { exclude: ['@sqlite.org/sqlite-wasm'] },
});
