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
    // A worker runs file after file in the modules it has loaded: each file
    // need not load React, the editor and the database again, which was most
    // of a run's processor time. The files that run in a DOM share the
    // worker's one window, so the set-up starts each file from a clean one
    // and loads the interface's modules afresh for it (testing-setup.ts).
    // Processes, not threads: the time zone is the process's, and threads
    // would share it.
    isolate: false,
  },
}));
