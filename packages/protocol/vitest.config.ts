import { defineConfig } from 'vitest/config';

export default defineConfig({
  // A worker runs file after file in the modules it has loaded.
  test: { environment: 'node', include: ['src/**/*.test.ts'], setupFiles: ['../../tests/support/vitest-waits.ts'], isolate: false },
});
