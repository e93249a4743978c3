import { readdirSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import path from 'node:path';
import { defineConfig } from 'vitest/config';
import { scaled } from '../tests/support/wait';

const include = ['**/*.test.ts', '**/*.test.tsx'];
const exclude = ['node_modules/**', 'dist/**'];

// The test files that run in a DOM: each names jsdom as its environment in a
// comment, as vitest reads it.
function filesInDom(): string[] {
  const root = import.meta.dirname;
  return readdirSync(root, { recursive: true, encoding: 'utf8' })
    .filter((file) => /\.test\.tsx?$/.test(file) && !/^(node_modules|dist)\//.test(file))
    .filter((file) => /@vitest-environment\s+jsdom\b/.test(readFileSync(path.join(root, file), 'utf8')))
    .map((file) => file.split(path.sep).join('/'));
}

export default defineConfig(({ mode }) => {
  const dom = filesInDom();
  return {
    // Benchmarks measure what the program runs: React's production build, so
    // JSX is compiled for it too (see screens/calendar/grid.bench.ts).
    ...(mode === 'benchmark' ? { oxc: { jsx: { development: false } } } : {}),
    test: {
      environment: 'node',
      testTimeout: scaled(20_000),
      // Most of a run is starting files, which one worker per core keeps busy
      // (the default leaves a core to the runner, which mostly waits).
      maxWorkers: Math.max(2, availableParallelism()),
      setupFiles: ['./testing-setup.ts'],
      // A worker process runs file after file (`isolate: false`): starting a
      // process, a DOM and the packages the interface loads (React, the
      // editor, yjs) once per worker instead of once per file saves about a
      // third of the run's processor time. The set-up starts each file from
      // what a process of its own would give it (testing-setup.ts).
      //
      // vitest hands a worker the next file only if it runs in the same
      // environment, and otherwise starts another process. The files run in
      // two groups, those in a DOM and the others, one after the other, so
      // that each worker keeps one environment: a run starts a couple of
      // processes per core instead of one for nearly every file.
      isolate: false,
      // (A project extends this configuration and adds to its lists.)
      projects: [
        { extends: true, test: { name: 'dom', include: dom } },
        { extends: true, test: { name: 'node', include, exclude: [...exclude, ...dom] } },
      ],
    },
  };
});
