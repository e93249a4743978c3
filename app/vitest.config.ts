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
    // process saved about a third of this stage's processor time, but a file
    // then sometimes met state an earlier one left (startApp's test never
    // reached its first page in about one run in four on two cores), from a
    // leak not yet found.
  },
}));
