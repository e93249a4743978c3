// scripts/app-tests.sh runs the web interface's tests and runs again the files
// whose worker vitest could not start in time, when that is all that went
// wrong. Here `npm` is a stand-in that prints what vitest would and records
// how it was called.
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const script = path.resolve(import.meta.dirname, '../../scripts/app-tests.sh');

const startFailure = (files: string[]) =>
  `Error: [vitest-pool]: Failed to start forks worker for test files ${files.join(', ')}.\n` +
  'Caused by: Error: [vitest-pool-runner]: Timeout waiting for worker to respond\n';

const summary = (files: string, errors: number) =>
  ` Test Files  ${files}\n      Tests  40 passed (40)\n` + (errors ? `     Errors  ${errors} error${errors > 1 ? 's' : ''}\n` : '');

/** What the first `npm test` prints, and its exit status. */
type First = { output: string; status: number };

// `reruns`: the arguments of every `npm` call after the first.
const cases: Array<{ name: string; first: First; reruns: string[][]; status: number }> = [
  {
    name: 'a file whose worker did not start runs again on its own',
    first: { output: startFailure(['/r/app/a.test.tsx']) + summary('3 passed (4)', 1), status: 1 },
    reruns: [['test', '-w', 'app', '--', '/r/app/a.test.tsx']],
    status: 0,
  },
  {
    name: 'every file named by the failures runs again',
    first: {
      output: startFailure(['/r/app/a.test.tsx', '/r/app/b.test.ts']) + startFailure(['/r/app/c.test.ts']) + summary('1 passed (4)', 2),
      status: 1,
    },
    reruns: [['test', '-w', 'app', '--', '/r/app/a.test.tsx', '/r/app/b.test.ts', '/r/app/c.test.ts']],
    status: 0,
  },
  {
    name: 'a failed test fails the run without a second one',
    first: { output: startFailure(['/r/app/a.test.tsx']) + summary('1 failed | 2 passed (4)', 1), status: 1 },
    reruns: [],
    status: 1,
  },
  {
    name: 'another error beside the start failure fails the run',
    first: { output: startFailure(['/r/app/a.test.tsx']) + 'Error: something else\n' + summary('3 passed (4)', 2), status: 1 },
    reruns: [],
    status: 1,
  },
  {
    name: 'a run that passed is left as it is',
    first: { output: summary('4 passed (4)', 0), status: 0 },
    reruns: [],
    status: 0,
  },
];

let dir = '';
afterEach(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
  dir = '';
});

function run(first: First, secondStatus = 0): { reruns: string[][]; status: number } {
  dir = mkdtempSync(path.join(tmpdir(), 'app-tests-'));
  writeFileSync(path.join(dir, 'first.txt'), first.output);
  // The first call prints the canned output; later ones record their
  // arguments, one per line, and end with the given status.
  writeFileSync(
    path.join(dir, 'npm'),
    `#!/bin/sh
if [ ! -e "${dir}/called" ]; then : > "${dir}/called"; cat "${dir}/first.txt"; exit ${first.status}; fi
printf '%s\\n' "$@" >> "${dir}/reruns"; echo >> "${dir}/reruns"; exit ${secondStatus}
`,
  );
  chmodSync(path.join(dir, 'npm'), 0o755);
  const result = spawnSync('bash', [script], {
    env: { ...process.env, PATH: `${dir}:${process.env.PATH}` },
    encoding: 'utf8',
  });
  let reruns: string[][] = [];
  try {
    reruns = readFileSync(path.join(dir, 'reruns'), 'utf8')
      .split('\n\n')
      .filter(Boolean)
      .map((call) => call.split('\n').filter(Boolean));
  } catch {
    // no second call
  }
  return { reruns, status: result.status ?? -1 };
}

describe('the web interface tests script', () => {
  it.each(cases)('$name', ({ first, reruns, status }) => {
    expect(run(first)).toEqual({ reruns, status });
  });

  it("gives the second run's failure as the result", () => {
    const first = { output: startFailure(['/r/app/a.test.tsx']) + summary('3 passed (4)', 1), status: 1 };
    expect(run(first, 1).status).toBe(1);
  });
});
