// Every screen's save from a copy it holds: another window's change to another
// field, stored after that copy was taken, must survive the save.
import { describe, expect, it } from 'vitest';
import type { DatabaseAdapter } from '../data/adapter';
import { newEvent, newTask, type Area, type Event, type Task } from '../data/records';
import { applyItemTick } from '../editor/task-links';
import type { SaveApi } from '../sync/save';
import { firstRecurrenceId } from '../time/expand';
import { timed } from '../time/testing';
import { newArea, deleteArea } from './areas/areas';
import { saveOccurrenceEdit } from './detail/repeat-scope';
import { toggleTaskDone } from './rows/toggle-task';
import { scheduleTask } from './rows/task-drag';
import { plannerForEachTest } from './testing/planner';
import { restoreEntry } from './trash/trash-page';

const zone = 'Europe/Berlin';
const planner = plannerForEachTest(zone);

type Record = Task | Event | Area;
interface Case {
  table: 'tasks' | 'events' | 'areas';
  record: () => Record;
  /** Another window's change, stored after this window took its copy. */
  theirs: Partial<Task & Event & Area>;
  /** The screen's save from its copy. */
  save(input: { copy: Record; save: SaveApi; db: DatabaseAdapter }): Promise<unknown>;
  /** What the save here stores. */
  mine: (stored: Record) => unknown;
  /** The screen reads its copy itself: the other change lands right after that read. */
  readsItsCopy?: boolean;
}

const task = (fields: Partial<Task> = {}): Task => ({ ...newTask({ title: 'Call Ann', now: Date.now() }), ...fields });
const renamed = { title: 'Call Ann back' };

const cases: [string, Case][] = [
  [
    'ticking a task done in a list',
    {
      table: 'tasks',
      record: () => task(),
      theirs: { due: { kind: 'date', date: '2026-03-20' } },
      save: ({ copy, save, db }) => toggleTaskDone({ task: copy as Task, tasks: [], db, timeZone: zone, save }),
      mine: (stored) => (stored as Task).completedAt !== undefined,
    },
  ],
  [
    'reopening a done task in a list',
    {
      table: 'tasks',
      record: () => task({ completedAt: Date.now() }),
      theirs: renamed,
      save: ({ copy, save, db }) => toggleTaskDone({ task: copy as Task, tasks: [], db, timeZone: zone, save }),
      mine: (stored) => (stored as Task).completedAt === undefined,
    },
  ],
  [
    'ticking the checklist item of a task',
    {
      table: 'tasks',
      record: () => task(),
      theirs: renamed,
      save: ({ copy, save, db }) => applyItemTick({ db, save, tick: { taskId: copy.id, isChecked: true } }),
      mine: (stored) => (stored as Task).completedAt !== undefined,
      readsItsCopy: true,
    },
  ],
  [
    'dragging a task onto the timetable',
    {
      table: 'tasks',
      record: () => task(),
      theirs: renamed,
      save: ({ copy, save }) => scheduleTask({ task: copy as Task, start: Date.now(), timeZone: zone, save }),
      mine: (stored) => (stored as Task).schedule?.start === Date.now(),
    },
  ],
  [
    'editing an event in the detail panel',
    {
      table: 'events',
      record: () => newEvent({ title: 'Standup', timing: timed('2026-03-12 09:00', '2026-03-12 09:15', zone), now: Date.now() }),
      theirs: { location: 'Room 4' },
      save: ({ copy, save }) => {
        const event = copy as Event;
        const occurrence = { seriesId: event.id, recurrenceId: firstRecurrenceId(event.timing), event, timing: event.timing };
        return saveOccurrenceEdit({ events: [event], occurrence, patch: { title: 'Standup moved' }, save });
      },
      mine: (stored) => (stored as Event).title === 'Standup moved',
    },
  ],
  [
    'deleting an area',
    {
      table: 'areas',
      record: () => newArea('Home', 'green', Date.now()),
      theirs: { name: 'Home and garden' },
      save: ({ copy, save }) => deleteArea(copy as Area, save),
      mine: (stored) => stored.deletedAt !== undefined,
    },
  ],
  [
    'restoring a task from the trash',
    {
      table: 'tasks',
      record: () => task({ deletedAt: Date.now() - 1000 }),
      theirs: renamed,
      save: ({ copy, save }) =>
        restoreEntry(
          { key: copy.id, title: 'Call Ann', kind: 'Task', deletedAt: copy.deletedAt!, target: { kind: 'Task', record: copy as Task } },
          [],
          save,
        ),
      mine: (stored) => stored.deletedAt === undefined,
    },
  ],
];

/** `db` through which `meanwhile` runs once, after the next read of one row and before its answer arrives. */
function afterNextRowRead(db: DatabaseAdapter, meanwhile: () => Promise<unknown>): DatabaseAdapter {
  let pending: (() => Promise<unknown>) | undefined = meanwhile;
  return new Proxy(db, {
    get(target, key) {
      if (key !== 'query') return Reflect.get(target, key) as unknown;
      return async (sql: string, params?: Parameters<DatabaseAdapter['query']>[1]) => {
        const rows = await target.query(sql, params);
        const run = /\bWHERE id = \?/.test(sql) ? pending : undefined;
        if (run) {
          pending = undefined;
          await run();
        }
        return rows;
      };
    },
  });
}

describe('a save from a copy held by a screen', () => {
  it.each(cases)('keeps what another window stored since: %s', async (_name, c) => {
    const main = await planner().openWindow('main');
    const other = await planner().openWindow('other');
    const copy = c.record();
    await main.save[c.table]([copy] as never);
    const theirs = () => other.save.patch[c.table]([{ id: copy.id, ...c.theirs }] as never);
    let db = main.db;
    if (c.readsItsCopy) db = afterNextRowRead(main.db, theirs);
    else await theirs();

    await c.save({ copy, save: main.save, db });

    const stored = (await planner()[c.table]()).find((record) => record.id === copy.id)!;
    expect(stored).toMatchObject(c.theirs);
    expect(c.mine(stored)).toBe(true);
  });
});
