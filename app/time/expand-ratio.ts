// The recurrence benchmark's ratio line, in a process of its own, run by
// node with tsx, so that the expansion's modules load as plain modules, as
// the engine's do (under vitest they pass through its module transform,
// which slowed the expansion alone by about a tenth), and the heap holds
// nothing the table left behind.
//
// After a warm-up of both sides, single runs alternate, each timed by the
// process's CPU time, and the medians are compared, so that other work on a
// shared machine moves both sides alike. Each run starts with an empty young
// generation, so that it pays for collecting its own allocations only: the
// other side's result and garbage differ in kind (the engine's dates sit in
// the date library's weak maps), and without that the medians followed the
// order of the runs more than their own work. R is the larger of the month's
// and the year's ratio.
import { calendar, engineQueries, ranges, runEngine, viewer } from './bench-calendar';
import { expandEvents } from './expand';
import { collectYoung, cpuMs, median } from '../platform/testing/cpu-time';

// Enough rounds that one disturbed run on a shared machine moves no median.
const rounds = 31;
const warmupMs = 2000;

const ratios = ranges.map(([name, range]) => {
  const queries = engineQueries(calendar, range);
  const expand = () => expandEvents({ events: calendar, range, timeZone: viewer });
  const ask = () => runEngine(queries);
  for (const warmUntil = performance.now() + warmupMs; performance.now() < warmUntil;) {
    expand();
    ask();
  }
  const expansion: number[] = [];
  const engine: number[] = [];
  const time = (side: () => unknown, into: number[]) => {
    collectYoung();
    into.push(cpuMs(side));
  };
  for (let round = 0; round < rounds; round += 1) {
    if (round % 2 === 0) {
      time(expand, expansion);
      time(ask, engine);
    } else {
      time(ask, engine);
      time(expand, expansion);
    }
  }
  const expansionMs = median(expansion);
  const engineMs = median(engine);
  const ratio = expansionMs / engineMs;
  console.log(
    `recurrence, ${name}: expansion ${expansionMs.toFixed(1)} ms, engine ${engineMs.toFixed(1)} ms (CPU time, median), ratio ${ratio.toFixed(2)}`,
  );
  return ratio;
});
console.log(`recurrence: expansion / engine = ${Math.max(...ratios).toFixed(2)}`);
