import { defineConfig } from 'vitest/config';
import { scaled } from '../support/wait';

// The test against the running service process is run by
// tests/e2e/sync-devices.sh, which starts that service and names it.
const needsServiceProcess = ['sync/service-process.test.ts'];

// Tests that need both ends: the interface's engines and account code against
// the service's own code (in this process, or the service process on a port).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', ...(process.env.QUILLORY_SYNC_SERVICE_ORIGIN ? [] : needsServiceProcess)],
    testTimeout: scaled(30_000),
    setupFiles: ['../support/vitest-waits.ts'],
    // A worker runs file after file in the modules it has loaded, so that
    // each file does not load the engines and the service's code again.
    isolate: false,
  },
});
