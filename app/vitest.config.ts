import { availableParallelism } from 'node:os';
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
    // Most of a run is starting files, which one worker per core keeps busy
    // (the default leaves a core to the runner, which mostly waits).
    maxWorkers: Math.max(2, availableParallelism()),
    setupFiles: ['./testing-setup.ts'],
    // Each file runs in a process of its own. Running file after file in one
    // process (`isolate: false`) costs less processor time, and the set-up
    // starts each file from a clean window for it (testing-setup.ts), but on
    // a heavily loaded machine such runs have not yet passed in every order.
  },
}));
