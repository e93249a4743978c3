// The palette's search at every keystroke over a large planner: 10,000
// tasks, 2,000 events and 2,000 notes in memory, as the live lists hold them.
// "search" builds the palette's rows (hits, then the matching commands) for
// each prefix of the typed words; "plain filter" is a case-insensitive
// substring filter over the same titles, the least any search must do.
//
// The ratio line comes from a run of its own after vitest's table: the two
// sides alternate, each timed by the process's CPU time, and the medians are
// compared. bench-report.mjs prints it last.
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, bench, describe } from 'vitest';
import type { Area, Event, Note, Task } from '../../data/records';
import { event, task, timed } from '../../time/testing';
import { paletteCommands } from './commands';
import { cpuMs, median } from '../../platform/testing/cpu-time';
import { seededRandom } from '../../platform/testing/seeded-random';

const zone = 'Europe/Berlin';
const words = [
  'plan',
  'review',
  'budget',
  'call',
  'design',
  'trip',
  'invoice',
  'meeting',
  'garden',
  'report',
  'launch',
  'dentist',
  'sprint',
  'draft',
];

const random = seededRandom(7);
const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
const title = (n: number) => `${pick(words)} ${pick(words)} ${n}`.replace(/^./, (c) => c.toUpperCase());

const tasks: Task[] = Array.from({ length: 10_000 }, (_, i) => task({ title: title(i), ...(i % 10 === 0 ? { deletedAt: 1 } : {}) }));
const events: Event[] = Array.from({ length: 2_000 }, (_, i) =>
  event({ title: title(i), timing: timed('2024-05-06 09:00', '2024-05-06 10:00', zone) }),
);
const notes: Note[] = Array.from({ length: 2_000 }, (_, i) => ({
  id: `n${i}`,
  title: title(i),
  isPinned: false,
  createdAt: 1,
  updatedAt: 1,
  source: 'local',
}));
const areas: Area[] = ['Home', 'Work', 'Health'].map((name) => ({
  id: name,
  name,
  color: 'blue',
  sortKey: name,
  createdAt: 1,
  updatedAt: 1,
  source: 'local',
}));
const titles = [...notes, ...tasks, ...events].map((item) => item.title);

// What a user types: words that match many titles, one that matches a few,
// and ones that match nothing (a full scan at every keystroke).
const typed = ['budget', 'garden 1234', 'quarterly', 'zzz'];
const keystrokes = typed.flatMap((word) => Array.from({ length: word.length }, (_, i) => word.slice(0, i + 1)));

const noop = (): void => undefined;
function search(): number {
  let rows = 0;
  for (const query of keystrokes) {
    rows += paletteCommands({
      query,
      areas,
      events,
      tasks,
      notes,
      timeZone: zone,
      now: 0,
      go: noop,
      select: noop,
      openQuickAdd: noop,
      setTheme: noop,
    }).length;
  }
  return rows;
}
function plainFilter(): number {
  let rows = 0;
  for (const query of keystrokes) {
    const q = query.toLowerCase();
    rows += titles.filter((t) => t.toLowerCase().includes(q)).length;
  }
  return rows;
}

describe('palette search per keystroke', () => {
  bench('search', () => void search());
  bench('plain filter', () => void plainFilter());
});

afterAll(() => {
  const searchMs: number[] = [];
  const plainMs: number[] = [];
  for (let round = 0; round < 21; round += 1) {
    if (round % 2 === 0) {
      searchMs.push(cpuMs(search));
      plainMs.push(cpuMs(plainFilter));
    } else {
      plainMs.push(cpuMs(plainFilter));
      searchMs.push(cpuMs(search));
    }
  }
  const perKeystroke = (ms: number) => ms / keystrokes.length;
  writeFileSync(
    path.join(tmpdir(), 'quillory-palette-bench.json'),
    JSON.stringify({ keystrokes: keystrokes.length, searchMs: perKeystroke(median(searchMs)), plainMs: perKeystroke(median(plainMs)) }),
  );
});
