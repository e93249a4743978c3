import { describe, expect, it, vi } from 'vitest';
import {
  areaFromRow,
  buildExportRecord,
  eventFromRow,
  eventToRow,
  linkFromRow,
  linkToRow,
  newTask,
  noteFromRow,
  remindersFromColumn,
  taskFromRow,
  taskToRow,
  unknownColumns,
  validateTask,
  type Reminder,
  type Task,
} from './records';

const base = { id: 'a1', created_at: 10, updated_at: 20, deleted_at: null, source: 'local', external_id: null, clock: '{}' };

describe('from-row mappers', () => {
  it.each([
    ['0', 0, false],
    ['missing', undefined, false],
    ['text', '5', false],
    ['1', 1, true],
  ])('a row whose created_at is %s maps to a record: %s', (_name, createdAt, maps) => {
    const row = { ...base, created_at: createdAt, name: 'Home' };
    expect(areaFromRow(row) !== undefined).toBe(maps);
    expect(noteFromRow(row) !== undefined).toBe(maps);
  });

  it('reads wrong types as missing and unknown words as their fall-back', () => {
    const event = eventFromRow({ ...base, title: 7, all_day: 2, start_at: 1000, end_at: 2000, tz: 'UTC', status: 'postponed' });
    expect(event).toMatchObject({ title: '', status: 'confirmed', timing: { kind: 'timed', start: 1000, end: 2000, timeZone: 'UTC' } });
    expect(event).not.toHaveProperty('location');
    const link = linkFromRow({ ...base, from_type: 'calendar', from_id: 'x', to_type: 'task', to_id: 'y', kind: 'embed' });
    expect(link).toMatchObject({ from: { type: 'note', id: 'x' }, to: { type: 'task', id: 'y' }, kind: 'attached' });
    expect(taskFromRow({ ...base, repeat_from: null })?.repeatFrom).toBe('due');
  });

  it('reads a task due and schedule only from complete column groups', () => {
    expect(taskFromRow({ ...base, due_at: 5, due_tz: null, due_date: '2024-05-01' })?.due).toEqual({ kind: 'date', date: '2024-05-01' });
    expect(taskFromRow({ ...base, due_at: 5, due_tz: 'Europe/Berlin', due_date: '2024-05-01' })?.due).toEqual({
      kind: 'time',
      at: 5,
      timeZone: 'Europe/Berlin',
    });
    expect(taskFromRow({ ...base, due_at: null, due_tz: null, due_date: null })).not.toHaveProperty('due');
    expect(taskFromRow({ ...base, sched_start_at: 1, sched_tz: 'UTC' })).not.toHaveProperty('schedule');
  });
});

describe('reminders column', () => {
  it.each(['{}', 'not json', '', null])('%j reads as no reminders', (column) => {
    expect(remindersFromColumn({ reminders: column })).toEqual([]);
  });

  it('reads a row without reminders without parsing anything: a failed parse per row costs a long list dearly', () => {
    const parse = vi.spyOn(JSON, 'parse');
    try {
      expect(taskFromRow({ ...base, title: 'Rent', reminders: null })?.reminders).toEqual([]);
      expect(taskFromRow({ ...base, title: 'Rent' })?.reminders).toEqual([]);
      expect(parse).not.toHaveBeenCalled();
    } finally {
      parse.mockRestore();
    }
  });

  it('keeps unknown elements in place through a round trip', () => {
    const column = '[{"kind":"beforeStart","minutes":10,"extra":true},{"kind":"sound","file":"a.wav"},42]';
    const reminders = remindersFromColumn({ reminders: column });
    expect(reminders.map((r) => r.kind)).toEqual(['beforeStart', 'opaque', 'opaque']);
    const event = eventFromRow({ ...base, reminders: column, all_day: 1, start_date: '2024-01-01', end_date: '2024-01-02' })!;
    expect(eventToRow(event).reminders).toBe(column);
  });
});

describe('values of a newer build survive a write-back', () => {
  it('keeps an unknown status, repeat mode and link kind while the record still holds the fall-back', () => {
    const event = eventFromRow({ ...base, status: 'postponed', all_day: 1, start_date: '2024-01-01', end_date: '2024-01-02' })!;
    expect(event.status).toBe('confirmed');
    expect(eventToRow({ ...event, title: 'renamed' }).status).toBe('postponed');
    expect(eventToRow({ ...event, status: 'cancelled' }).status).toBe('cancelled');

    const task = taskFromRow({ ...base, repeat_from: 'weekday' })!;
    expect(taskToRow({ ...task, title: 'edited' }).repeat_from).toBe('weekday');

    const link = linkFromRow({ ...base, from_type: 'calendar', from_id: 'x', to_type: 'note', to_id: 'y', kind: 'embed' })!;
    expect(linkToRow(link)).toMatchObject({ from_type: 'calendar', to_type: 'note', kind: 'embed' });
  });

  it('leaves the kept values out of the record as JSON and export see it', () => {
    const row = { ...base, status: 'postponed', all_day: 1, start_date: '2024-01-01', end_date: '2024-01-02' };
    const event = eventFromRow(row)!;
    expect(event[unknownColumns]).toBeDefined();
    expect(JSON.parse(JSON.stringify(event)).status).toBe('confirmed');
    const exported = buildExportRecord({
      rows: { areas: [], events: [row], tasks: [], notes: [], links: [] },
      markdownByNoteId: new Map(),
      exportedAt: 1,
    });
    expect(Object.getOwnPropertySymbols(exported.events[0]!)).toEqual([]);
  });
});

describe('validateTask', () => {
  it('reports every error in order', () => {
    const reminders: Reminder[] = [
      { kind: 'opaque', json: '{}' },
      { kind: 'beforeStart', minutes: -5 },
    ];
    expect(validateTask({ due: { kind: 'date', date: '2024-02-30' }, schedule: { start: 5, end: 5, timeZone: 'UTC' }, reminders })).toEqual(
      {
        ok: false,
        errors: ['due date must be YYYY-MM-DD', 'schedule end must be after start', 'reminder 1 minutes must be a non-negative integer'],
      },
    );
  });

  it('checks zones and at-time reminders', () => {
    expect(
      validateTask({
        due: { kind: 'time', at: 0, timeZone: 'Mars/Olympus' },
        schedule: { start: 1, end: 2, timeZone: 'Nowhere' },
        reminders: [{ kind: 'atTime', time: '24:00', daysBefore: 1.5 }],
      }),
    ).toEqual({
      ok: false,
      errors: [
        'due timeZone must be an IANA time zone',
        'schedule timeZone must be an IANA time zone',
        'reminder 0 time must be HH:mm',
        'reminder 0 daysBefore must be a non-negative integer',
      ],
    });
    expect(validateTask({ due: { kind: 'date', date: '2024-02-29' }, reminders: [] })).toEqual({ ok: true });
  });
});

describe('factories and export', () => {
  it('gives a new task a padded sort key and local source', () => {
    const task: Task = newTask({ title: 'Call', now: 42 });
    expect(task).toMatchObject({ sortKey: '000000000000042', repeatFrom: 'due', source: 'local', createdAt: 42, reminders: [] });
    expect(task.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7/);
    expect(Object.keys(task)).not.toContain('due');
  });

  it('exports records in member order with markdown and without unstorable rows', () => {
    const exported = buildExportRecord({
      rows: {
        areas: [],
        events: [],
        tasks: [],
        notes: [
          { ...base, id: 'n1', title: 'Plan', pinned: 1, deleted_at: 5 },
          { ...base, id: 'n2', created_at: 0 },
        ],
        links: [],
      },
      markdownByNoteId: new Map([['n1', '# Plan']]),
      exportedAt: 99,
    });
    expect(Object.keys(exported)).toEqual(['schemaVersion', 'exportedAt', 'areas', 'events', 'tasks', 'notes', 'links']);
    expect(exported.notes).toHaveLength(1);
    expect(Object.keys(exported.notes[0]!)).toEqual([
      'id',
      'createdAt',
      'updatedAt',
      'deletedAt',
      'source',
      'title',
      'isPinned',
      'markdown',
    ]);
    expect(exported.notes[0]!.markdown).toBe('# Plan');
  });
});
