import { defineConfig } from 'vitest/config';
import { scaled } from '../tests/support/wait';

export default defineConfig({
  // Several tests start the service as a process or move tens of megabytes;
  // on a loaded machine they take a while, which is no failure.
  test: {
    include: ['src/**/*.test.ts', 'test/**/*.test.ts'],
    testTimeout: scaled(120_000),
    hookTimeout: scaled(60_000),
    setupFiles: ['../tests/support/vitest-waits.ts'],
    // A worker runs file after file in the modules it has loaded, so that
    // each file does not load the service's code again.
    isolate: false,
  },
});
