// CPU-time measurement for the benchmarks' ratio lines: wall time on a shared
// machine swings with its load, the process's own CPU time much less.

/** Holds each measured run's result, so that the work cannot be optimised away. */
export let lastResult: unknown;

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
