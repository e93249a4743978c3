// Prints the time grid benchmark's lines after vitest's table (see grid.bench.ts);
// the drag line comes last.
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const frameMs = 16.7;
const r = JSON.parse(readFileSync(path.join(tmpdir(), 'quillory-grid-bench.json'), 'utf8'));
console.log(
  `grid: layout of ${r.largeBlocks} blocks ${r.largeMs.toFixed(2)} ms, ${r.smallBlocks} blocks ${r.smallMs.toFixed(2)} ms (CPU time, median)`,
);
console.log(`grid: layout 2,000 / 200 blocks = ${(r.largeMs / r.smallMs).toFixed(2)}`);
console.log(`grid: one pointer move of a drag in a week of 500 blocks ${r.dragMoveMs.toFixed(2)} ms (CPU time, median, jsdom)`);
console.log(`grid: drag move / frame budget = ${(r.dragMoveMs / frameMs).toFixed(3)}`);
