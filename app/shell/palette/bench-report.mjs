// Prints the palette benchmark's lines after vitest's table (see commands.bench.ts).
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const result = JSON.parse(readFileSync(path.join(tmpdir(), 'quillory-palette-bench.json'), 'utf8'));
console.log(
  `palette: ${result.keystrokes} keystrokes over 10,000 tasks, 2,000 events and 2,000 notes: search ${result.searchMs.toFixed(3)} ms, plain filter ${result.plainMs.toFixed(3)} ms per keystroke (CPU time, median)`,
);
console.log(`palette: search / plain filter = ${(result.searchMs / result.plainMs).toFixed(2)}`);
