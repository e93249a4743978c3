// Prints the editor benchmark's lines after vitest's table (see editor.bench.ts).
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const r = JSON.parse(readFileSync(path.join(tmpdir(), 'quillory-editor-bench.json'), 'utf8'));
console.log(`editor: keystroke in 5,000 blocks ${r.largeMs.toFixed(3)} ms, in 10 blocks ${r.smallMs.toFixed(3)} ms (CPU time, median)`);
console.log(
  `editor: open from the update log ${r.openMs.toFixed(1)} ms (the document alone ${r.loadMs.toFixed(1)} ms), bare Yjs apply ${r.bareMs.toFixed(1)} ms (CPU time, median)`,
);
console.log(`editor: keystroke 5,000 / 10 blocks = ${(r.largeMs / r.smallMs).toFixed(2)}`);
console.log(`editor: open / bare Yjs apply = ${(r.openMs / r.bareMs).toFixed(2)}`);
