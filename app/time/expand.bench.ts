// Expanding a busy calendar (bench-calendar.ts) for one month and for one
// year. "expansion" is expandEvents over all rows; "engine" asks the
// recurrence engine alone for the same rules over the same windows. Each side
// returns what it produced, so both pay for keeping their results.
//
// The ratio line comes from a run of its own, in a process of its own
// (expand-ratio.ts), which the bench script runs after this table.

import { bench, describe } from 'vitest';
import { calendar, engineQueries, ranges, runEngine, viewer } from './bench-calendar';
import { expandEvents } from './expand';

// The last result of either side stays reachable, as a screen would keep it.
// eslint-disable-next-line @typescript-eslint/no-unused-vars
let kept: unknown;

// Long runs: the machine is shared, and a few samples swing widely.
const options = { time: 3000, warmupTime: 1000 };

for (const [name, range] of ranges) {
  const queries = engineQueries(calendar, range);
  describe(`recurrence ${name}`, () => {
    bench('expansion', () => void (kept = expandEvents({ events: calendar, range, timeZone: viewer })), options);
    bench('engine', () => void (kept = runEngine(queries)), options);
  });
}
