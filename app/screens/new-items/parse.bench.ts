// Quick-add parsing of a long line against a short line of the same mix:
// words, times, dates, areas, repetitions, impossible numbers, and one run of
// blanks after a number that takes a quarter of the line (the case that made
// the range-with-marker pattern backtrack quadratically). Linear growth gives
// a ratio near 32.
//
// The ratio comes from a run of its own after vitest's table: the two lines
// alternate, each batch timed by the process's CPU time, and the medians are
// compared. bench-ratio.mjs prints it last.

import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, bench, describe } from 'vitest';
import { parseQuickAdd } from './parse';
import { cpuMs, median } from '../../platform/testing/cpu-time';
import { seededRandom } from '../../platform/testing/seeded-random';

const now = Date.UTC(2026, 2, 11, 12, 0);
const timeZone = 'Europe/Berlin';

const words = [
  'Review',
  'the',
  'quarterly',
  'plan',
  'with',
  'Tovi',
  '#work',
  '#"deep work"',
  'every',
  'week',
  'for',
  '30m',
  'at',
  '9:30',
  '25:00',
  'feb',
  '30',
  '2/30',
  'tomorrow',
  'next',
  'friday',
  'by',
  '5pm',
  '11-1pm',
  'in',
  '3',
  'days',
  'all',
  'day',
  'noon',
  '2026-13-01',
  '12/25',
  'to',
  '10:00',
  '–',
  'x',
  '7',
];

// A fixed pseudo-random sequence, so every run parses the same lines. The
// run of blanks comes first: every step searches from the left.
function lineOf(length: number): string {
  const random = seededRandom(7);
  const head = `Plan 7${' '.repeat(Math.floor(length / 4))}x `;
  let rest = '';
  while (head.length + rest.length < length) {
    rest += `${words[Math.floor(random() * words.length)]}${random() < 0.2 ? '   ' : ' '}`;
  }
  return (head + rest).slice(0, length);
}

const shortLine = lineOf(1000);
const longLine = lineOf(32000);
let kept: unknown;

describe('quick-add parse', () => {
  bench('1k line', () => void (kept = parseQuickAdd({ text: shortLine, now, timeZone })), { time: 2000 });
  bench('32k line', () => void (kept = parseQuickAdd({ text: longLine, now, timeZone })), { time: 2000 });
});

function batch(text: string, times: number): () => void {
  return () => {
    for (let i = 0; i < times; i += 1) kept = parseQuickAdd({ text, now, timeZone });
  };
}

afterAll(() => {
  const rounds = 15;
  const perBatch = 40;
  const short: number[] = [];
  const long: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const runShort = () => short.push(cpuMs(batch(shortLine, perBatch)) / perBatch);
    const runLong = () => long.push(cpuMs(batch(longLine, perBatch)) / perBatch);
    if (round % 2 === 0) {
      runShort();
      runLong();
    } else {
      runLong();
      runShort();
    }
  }
  void kept;
  writeFileSync(
    path.join(tmpdir(), 'quillory-quickadd-bench.json'),
    JSON.stringify({ shortMs: median(short), longMs: median(long), shortLength: shortLine.length, longLength: longLine.length }),
  );
}, 600_000);
