// Prints the ratio of our expansion to the recurrence engine alone, from the
// JSON results of `vitest bench --outputJson` (time/expand.bench.ts).
import { readFileSync } from 'node:fs';

const results = JSON.parse(readFileSync(process.argv[2], 'utf8'));
// Medians, not means: the machine is shared and a few slow samples would
// decide a mean. R is the larger of the month's and the year's ratio.
const ratios = [];
for (const file of results.files ?? []) {
  for (const group of file.groups ?? []) {
    const range = /recurrence (one month|one year)/.exec(group.fullName)?.[1];
    if (!range) continue;
    const median = (name) => group.benchmarks.find((b) => b.name === name)?.median;
    const expansion = median('expansion');
    const engine = median('engine');
    if (!expansion || !engine) continue;
    ratios.push(expansion / engine);
    console.log(`recurrence, ${range}: expansion ${expansion.toFixed(1)} ms, engine ${engine.toFixed(1)} ms, ratio ${(expansion / engine).toFixed(2)}`);
  }
}
if (ratios.length === 0) {
  console.error('recurrence: no results of time/expand.bench.ts');
  process.exit(1);
}
console.log(`recurrence: expansion / engine = ${Math.max(...ratios).toFixed(2)}`);
