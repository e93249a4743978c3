import { defineConfig } from 'vitest/config';
import { scaled } from '../tests/support/wait';

export default defineConfig(({ mode }) => ({
  // Benchmarks measure what the program runs: React's production build, so
  // JSX is compiled for it too (see screens/calendar/grid.bench.ts).
  ...(mode === 'benchmark' ? { oxc: { jsx: { development: false } } } : {}),
  test: {
    environment: 'node',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
    testTimeout: scaled(20_000),
    setupFiles: ['./testing-setup.ts'],
  },
}));
