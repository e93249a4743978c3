import { defineConfig } from 'vitest/config';

// The test against the running service process is run by
// tests/e2e/sync-devices.sh, which starts that service and names it.
const needsServiceProcess = ['sync/service-process.test.ts'];

export default defineConfig({
  test: {
    environment: 'node',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', ...(process.env.QUILLORY_SYNC_SERVICE_ORIGIN ? [] : needsServiceProcess)],
    testTimeout: 20000,
  },
});
