import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: { environment: 'node', include: ['src/**/*.test.ts'], setupFiles: ['../../tests/support/vitest-waits.ts'] },
});
