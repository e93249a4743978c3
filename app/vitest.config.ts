import { defineConfig } from 'vitest/config';

export default defineConfig(({ mode }) => ({
  // Benchmarks measure what the program runs: React's production build, so
  // JSX is compiled for it too (see screens/calendar/grid.bench.ts).
  ...(mode === 'benchmark' ? { oxc: { jsx: { development: false } } } : {}),
  test: {
    environment: 'node',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
    testTimeout: 20000,
    setupFiles: ['./testing-setup.ts'],
  },
}));
