// Prints the recurrence benchmark's lines after vitest's table: the medians
// of the alternating CPU-time run of expand.bench.ts and their ratio. R is the
// larger of the month's and the year's ratio.
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const lines = JSON.parse(readFileSync(path.join(tmpdir(), 'quillory-recurrence-bench.json'), 'utf8'));
const ratios = lines.map((line) => {
  const ratio = line.expansionMs / line.engineMs;
  console.log(
    `recurrence, ${line.range}: expansion ${line.expansionMs.toFixed(1)} ms, engine ${line.engineMs.toFixed(1)} ms (CPU time, median), ratio ${ratio.toFixed(2)}`,
  );
  return ratio;
});
console.log(`recurrence: expansion / engine = ${Math.max(...ratios).toFixed(2)}`);
