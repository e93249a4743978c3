import { describe, expect, it, vi } from 'vitest';
import type { Area, Note } from '../../data/records';
import { event, task, timed } from '../../time/testing';
import { paletteCommands, searchItems, type PaletteContext } from './commands';

const zone = 'America/New_York';
const now = Date.UTC(2024, 4, 6, 12);

function note(title: string, fields: Partial<Note> = {}): Note {
  return { id: `note-${title}-${Math.random()}`, title, isPinned: false, createdAt: 1, updatedAt: 1, source: 'local', ...fields };
}
const area = (name: string): Area => ({
  id: `area-${name}`,
  name,
  color: 'blue',
  sortKey: '1',
  createdAt: 1,
  updatedAt: 1,
  source: 'local',
});

function context() {
  return {
    go: vi.fn<PaletteContext['go']>(),
    select: vi.fn<PaletteContext['select']>(),
    openQuickAdd: vi.fn<PaletteContext['openQuickAdd']>(),
    setTheme: vi.fn<PaletteContext['setTheme']>(),
    timeZone: zone,
    now,
  };
}

const fixedLabels = [
  'Go to Today',
  'Go to Upcoming',
  'Go to Calendar',
  'Go to Tasks',
  'Go to Notes',
  'Go to Trash',
  'Open Settings',
  'Quick add',
  'Theme: Light',
  'Theme: Dark',
  'Theme: System',
];

describe('search', () => {
  it('matches titles in any case, notes before tasks before events, leaving out deleted items, exception rows and empty titles', () => {
    const series = event({ title: 'Team sync', timing: timed('2024-05-06 09:00', '2024-05-06 09:30', zone), recurrence: 'FREQ=WEEKLY' });
    const exception = event({ title: 'Team sync (moved)', seriesId: series.id, recurrenceId: 'x', timing: series.timing });
    const hits = searchItems({
      query: '  TEAM ',
      notes: [note('Steam notes'), note(''), note('Team gone', { deletedAt: 5 })],
      tasks: [task({ title: 'Email the team' }), task({ title: 'teamwork', deletedAt: 5 })],
      events: [exception, series],
      limit: 8,
    });
    expect(hits.map((hit) => [hit.kind, 'note' in hit ? hit.note.title : 'task' in hit ? hit.task.title : hit.event.title])).toEqual([
      ['note', 'Steam notes'],
      ['task', 'Email the team'],
      ['event', 'Team sync'],
    ]);
    expect(searchItems({ query: '   ', notes: [note('a')], tasks: [], events: [], limit: 8 })).toEqual([]);
  });

  it('lets notes crowd out tasks: nine matching notes and a task give eight notes, then the matching commands', () => {
    const notes = Array.from({ length: 9 }, (_, i) => note(`Plan ${i}`));
    const rows = paletteCommands({ query: 'plan', areas: [], events: [], tasks: [task({ title: 'plan trip' })], notes, ...context() });
    expect(rows.map((row) => row.hint)).toEqual(Array(8).fill('Note'));
  });
});

describe('palette rows', () => {
  it('lists every command for an empty query, the areas after the fixed ones', () => {
    const rows = paletteCommands({ query: '', areas: [area('Home'), area('Work')], events: [], tasks: [], notes: [], ...context() });
    expect(rows.map((row) => row.label)).toEqual([...fixedLabels, 'Go to Home', 'Go to Work']);
    expect(rows.map((row) => row.hint).slice(0, 8)).toEqual(['g t', 'g u', 'g c', 'g k', 'g n', '', '', 'c']);
    expect(rows.at(-1)).toMatchObject({ id: 'area:area-Work', hint: 'Area' });
  });

  it('puts hits first, then every command whose label contains the query', () => {
    const rows = paletteCommands({
      query: 'go to',
      areas: [area('Home')],
      events: [],
      tasks: [task({ title: 'Go to the bank' })],
      notes: [],
      ...context(),
    });
    const goTo = fixedLabels.filter((label) => label.startsWith('Go to'));
    expect(rows.map((row) => row.label)).toEqual(['Go to the bank', ...goTo, 'Go to Home']);
  });

  it('runs each kind of row', () => {
    const ctx = context();
    const doc = note('Groceries');
    const todo = task({ title: 'Groceries run' });
    const allDay = event({ title: 'Groceries day', timing: { kind: 'allDay', startDate: '2024-05-09', endDate: '2024-05-10' } });
    const late = event({ title: 'Groceries late', timing: timed('2024-05-09 23:30', '2024-05-10 00:30', zone), recurrence: 'FREQ=DAILY' });
    const rows = paletteCommands({ query: 'grocer', areas: [], events: [allDay, late], tasks: [todo], notes: [doc], ...ctx });
    rows.forEach((row) => row.run());
    expect(ctx.go.mock.calls.map(([path]) => path)).toEqual([`/notes/${doc.id}`, '/calendar/week/2024-05-09', '/calendar/week/2024-05-09']);
    expect(ctx.select.mock.calls.map(([selection]) => selection)).toEqual([
      { kind: 'task', taskId: todo.id },
      { kind: 'event', occurrence: { seriesId: allDay.id, recurrenceId: '2024-05-09', event: allDay, timing: allDay.timing } },
      { kind: 'event', occurrence: { seriesId: late.id, recurrenceId: '2024-05-10T03:30:00Z', event: late, timing: late.timing } },
    ]);
    const calendar = paletteCommands({ query: '', areas: [], events: [], tasks: [], notes: [], ...ctx }).find(
      (row) => row.id === 'go-calendar',
    )!;
    calendar.run();
    expect(ctx.go).toHaveBeenLastCalledWith('/calendar/week/2024-05-06');
  });
});
