import { defineConfig } from "vitest/config";

export default defineConfig({
  // Several tests start the service as a process or move tens of megabytes;
  // on a loaded machine they take a while, which is no failure.
  test: { include: ["src/**/*.test.ts", "test/**/*.test.ts"], testTimeout: 120_000, hookTimeout: 60_000 },
});
