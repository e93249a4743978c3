// Prints the sync benchmark's own lines after vitest's table (see apply.bench.ts).
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const results = JSON.parse(readFileSync(path.join(tmpdir(), 'quillory-sync-bench.json'), 'utf8'));
console.log(`sync: fresh device catch-up on 50,000 changes = ${(results.catchUpMs / 1000).toFixed(2)} s`);
console.log(`sync: apply 10,000 changes = ${results.applyMs.toFixed(1)} ms, raw upsert of the final rows = ${results.rawMs.toFixed(1)} ms`);
// The raw upsert above builds each row's statement text as it goes; the floor
// prepares one statement first. Neither reads the stored rows nor merges.
console.log(
  `sync: upsert with one prepared statement = ${results.floorMs.toFixed(1)} ms (apply takes ${(results.applyMs / results.floorMs).toFixed(2)} times as long)`,
);
console.log(`sync: apply / raw upsert = ${(results.applyMs / results.rawMs).toFixed(2)}`);
