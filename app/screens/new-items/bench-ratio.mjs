// Prints the quick-add benchmark's lines after vitest's table (see parse.bench.ts).
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const r = JSON.parse(readFileSync(path.join(tmpdir(), 'quillory-quickadd-bench.json'), 'utf8'));
console.log(
  `quickadd: ${r.shortLength} characters ${r.shortMs.toFixed(3)} ms, ${r.longLength} characters ${r.longMs.toFixed(3)} ms (CPU time per parse, median)`,
);
console.log(`quickadd: parse 32k / 1k = ${(r.longMs / r.shortMs).toFixed(1)}`);
