import { defineConfig } from 'vitest/config';

// Tests that need both ends: the interface's engines and account code against
// the service's own code (in this process, or the service process on a port).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**'],
    testTimeout: 30000,
  },
});
