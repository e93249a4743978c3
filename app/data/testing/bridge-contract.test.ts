// The shared contract of the native database bridge, run against the test
// double, so tests that use the double can trust it to answer as the real
// bridge does.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { tempDatabaseFile } from './temp-database';
import { createTestDesktop, type TestDesktop } from './test-host';

interface Step {
  window?: string;
  command: string;
  args: Record<string, unknown>;
  expect: { ok: unknown } | { error: string };
}

const contract = JSON.parse(readFileSync(fileURLToPath(new URL('../../../tests/contract/bridge-cases.json', import.meta.url)), 'utf8')) as {
  cases: { name: string; steps: Step[] }[];
};

let done: (() => void)[] = [];
afterEach(() => {
  for (const cleanup of done) cleanup();
  done = [];
});

describe('bridge contract', () => {
  it.each(contract.cases.map((c) => [c.name, c.steps] as const))('%s', async (_name, steps) => {
    const { file, cleanup } = tempDatabaseFile();
    const desktop: TestDesktop = createTestDesktop({ file, busyTimeoutMs: 200 });
    done.push(() => desktop.close(), cleanup);
    for (const [index, step] of steps.entries()) {
      const host = desktop.host(step.window ?? 'main');
      const outcome = await host.invoke(step.command, step.args).then(
        (ok) => ({ ok }),
        (error: Error) => ({ error: error.message }),
      );
      expect(outcome, `step ${index}: ${step.command} ${JSON.stringify(step.args)}`).toEqual(step.expect);
    }
  });
});
