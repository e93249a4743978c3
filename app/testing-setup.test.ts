// The set-up starts each test file clean in a worker that runs file after
// file: a file that leaves state behind runs first, one that checks for it
// runs next, in one worker, as vitest runs the interface's tests.
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { scaled } from '../tests/support/wait';

const app = import.meta.dirname;
let dir: string | undefined;
afterEach(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
  dir = undefined;
});

it('starts a file with none of the state the file before it in the worker left', { timeout: scaled(120_000) }, async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'quillory-file-after-file-'));
  const config = path.join(dir, 'vitest.config.mjs');
  // The two files in this order, both in the one worker.
  writeFileSync(
    config,
    `export default { test: {
      root: ${JSON.stringify(app)},
      include: ['testing-setup.*.fixture.ts'],
      setupFiles: ['./testing-setup.ts'],
      isolate: false,
      maxWorkers: 1,
      sequence: { sequencer: class { async shard(files) { return files; } async sort(files) {
        return [...files].sort((a, b) => Number(a.moduleId.includes('starts-clean')) - Number(b.moduleId.includes('starts-clean')));
      } } },
    } };\n`,
  );
  const run = await new Promise<{ status: number | null; output: string }>((resolve) => {
    execFile(
      process.execPath,
      [path.join(app, '../node_modules/vitest/vitest.mjs'), 'run', '--config', config],
      { cwd: app, env: { ...process.env, NO_COLOR: '1', FORCE_COLOR: '0' } },
      (error, stdout, stderr) =>
        resolve({ status: error ? (typeof error.code === 'number' ? error.code : 1) : 0, output: stdout + stderr }),
    );
  });
  expect(run.output, run.output).toMatch(/Test Files\s+2 passed \(2\)/);
  expect(run.status, run.output).toBe(0);
});
