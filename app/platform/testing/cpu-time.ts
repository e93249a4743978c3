// CPU-time measurement for the benchmarks' ratio lines: wall time on a shared
// machine swings with its load, the process's own CPU time much less.
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

/** Holds each measured run's result, so that the work cannot be optimised away. */
// eslint-disable-next-line @typescript-eslint/no-unused-vars
let lastResult: unknown;

/** Milliseconds of CPU time (user and system) that `run` takes. */
export function cpuMs(run: () => unknown): number {
  const before = process.cpuUsage();
  lastResult = run();
  const used = process.cpuUsage(before);
  return (used.user + used.system) / 1000;
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

let collector: ((options?: { type: 'minor' }) => void) | undefined;

/** V8's collector, opened to this process on first use. */
function collectGarbage(options?: { type: 'minor' }): void {
  if (!collector) {
    setFlagsFromString('--expose-gc');
    collector = runInNewContext('gc') as (options?: { type: 'minor' }) => void;
  }
  collector(options);
}

/**
 * Empties the young generation before a measured run, so that the run's
 * collections are of its own allocations only, not of what the run before
 * it left behind (its result and its garbage).
 */
export function collectYoung(): void {
  lastResult = undefined;
  collectGarbage({ type: 'minor' });
}

/** Resolves once the process has used no CPU time for a few milliseconds in a row. */
async function idle(): Promise<void> {
  for (let quiet = 0, tries = 0; quiet < 3 && tries < 500; tries += 1) {
    const before = process.cpuUsage();
    await new Promise((resolve) => setTimeout(resolve, 2));
    const used = process.cpuUsage(before);
    quiet = used.user + used.system < 300 ? quiet + 1 : 0;
  }
}

/**
 * Collects every piece of garbage the process holds and waits for the
 * collector's background threads to finish (they sweep the heap after a
 * collection), so that the next measured run pays only for its own work.
 */
export async function settleHeap(): Promise<void> {
  collectGarbage();
  await idle();
}
