// The planner's records and their rows.
//
// Screens, the save interface and the sync engine work on records; only this
// module knows the columns. Rows are read tolerantly: a value of the wrong type
// counts as missing, an unknown enumeration word reads as its fall-back, an
// unreadable reminders list reads as empty, and a row that is not storable
// (created_at not a positive number) reads as no record at all. Nothing here
// throws on stored data.
//
// Values this build does not know (an event status, a link kind, a repeat
// mode written by a newer build) are remembered beside the record under
// `unknownColumns` and written back unchanged as long as the record still holds
// the fall-back it was read as, so an edit made here never silently rewrites
// another device's newer value. The member is a symbol: it is copied by object
// spread with the rest of the record but never appears in JSON or exports.

import { newId } from './ids';
import { isIsoDate, isTimeOfDay, isValidTimeZone } from './calendar-checks';

export type Row = Record<string, unknown>;

export const localSource = 'local';

const eventStatuses = ['confirmed', 'tentative', 'cancelled'] as const;
export type EventStatus = (typeof eventStatuses)[number];
const repeatFromValues = ['due', 'completion'] as const;
type RepeatFrom = (typeof repeatFromValues)[number];
const linkKinds = ['mention', 'attached'] as const;
export type LinkKind = (typeof linkKinds)[number];
export const linkTargetTypes = ['event', 'task', 'note'] as const;
export type LinkTargetType = (typeof linkTargetTypes)[number];

/** Raw column values the record read as a fall-back; see the header. */
export const unknownColumns: unique symbol = Symbol('quillory.unknownColumns');
type UnknownColumns = Readonly<Record<string, { readonly raw: unknown; readonly readAs: unknown }>>;

interface BaseRecord {
  readonly id: string;
  readonly createdAt: number;
  readonly updatedAt: number;
  readonly deletedAt?: number;
  readonly source: string;
  readonly externalId?: string;
  readonly [unknownColumns]?: UnknownColumns;
}

export interface Area extends BaseRecord {
  readonly name: string;
  readonly color: string;
  readonly sortKey: string;
}

export type EventTiming =
  | { readonly kind: 'allDay'; readonly startDate: string; readonly endDate: string }
  | { readonly kind: 'timed'; readonly start: number; readonly end: number; readonly timeZone: string };

export type Reminder =
  | { readonly kind: 'beforeStart'; readonly minutes: number }
  | { readonly kind: 'atTime'; readonly time: string; readonly daysBefore: number }
  | { readonly kind: 'opaque'; readonly json: string };

export interface Event extends BaseRecord {
  readonly areaId?: string;
  readonly title: string;
  readonly location?: string;
  readonly timing: EventTiming;
  readonly recurrence?: string;
  readonly seriesId?: string;
  readonly recurrenceId?: string;
  readonly splitFromId?: string;
  readonly status: EventStatus;
  readonly reminders: readonly Reminder[];
}

export type TaskDue =
  { readonly kind: 'date'; readonly date: string } | { readonly kind: 'time'; readonly at: number; readonly timeZone: string };

export interface TaskSchedule {
  readonly start: number;
  readonly end: number;
  readonly timeZone: string;
}

export interface Task extends BaseRecord {
  readonly areaId?: string;
  readonly title: string;
  readonly completedAt?: number;
  readonly due?: TaskDue;
  readonly schedule?: TaskSchedule;
  readonly recurrence?: string;
  readonly repeatFrom: RepeatFrom;
  readonly seriesId?: string;
  readonly sortKey: string;
  readonly reminders: readonly Reminder[];
}

export interface Note extends BaseRecord {
  readonly areaId?: string;
  readonly title: string;
  readonly isPinned: boolean;
}

interface LinkEnd {
  readonly type: LinkTargetType;
  readonly id: string;
}

export interface Link extends BaseRecord {
  readonly areaId?: string;
  readonly from: LinkEnd;
  readonly to: LinkEnd;
  readonly kind: LinkKind;
  readonly recurrenceId?: string;
}

const exportSchemaVersion = 1;

export interface ExportRecord {
  readonly schemaVersion: typeof exportSchemaVersion;
  readonly exportedAt: number;
  readonly areas: readonly Area[];
  readonly events: readonly Event[];
  readonly tasks: readonly Task[];
  readonly notes: readonly (Note & { readonly markdown: string })[];
  readonly links: readonly Link[];
}

// ---------------------------------------------------------------- row readers

export function readText(row: Row, column: string): string | undefined {
  const value = row[column];
  return typeof value === 'string' ? value : undefined;
}

export function readNumber(row: Row, column: string): number | undefined {
  const value = row[column];
  return typeof value === 'number' && !Number.isNaN(value) ? value : undefined;
}

function readTextOrEmpty(row: Row, column: string): string {
  return readText(row, column) ?? '';
}

function readNumberOrZero(row: Row, column: string): number {
  return readNumber(row, column) ?? 0;
}

function readFlag(row: Row, column: string): boolean {
  return readNumberOrZero(row, column) === 1;
}

function readEnum<T extends string>(row: Row, column: string, allowed: readonly T[], fallback: T): T {
  const value = readText(row, column);
  return value !== undefined && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function flagToColumn(flag: boolean): 0 | 1 {
  return flag ? 1 : 0;
}

// Enumeration columns whose unknown values are kept for writing back.
type EnumColumn = { column: string; allowed: readonly string[]; fallback: string };

function collectUnknown(row: Row, columns: readonly EnumColumn[]): UnknownColumns | undefined {
  let found: Record<string, { raw: unknown; readAs: unknown }> | undefined;
  for (const c of columns) {
    const raw = row[c.column];
    if (raw === undefined || raw === null) continue;
    if (typeof raw === 'string' && c.allowed.includes(raw)) continue;
    (found ??= {})[c.column] = { raw, readAs: c.fallback };
  }
  return found;
}

function withUnknown<T extends BaseRecord>(record: T, unknown: UnknownColumns | undefined): T {
  return unknown ? { ...record, [unknownColumns]: unknown } : record;
}

/** Writes back a remembered unknown value while the record still holds what it was read as. */
function restoreUnknown(record: BaseRecord, row: Row): Row {
  const unknown = record[unknownColumns];
  if (!unknown) return row;
  for (const [column, { raw, readAs }] of Object.entries(unknown)) {
    if (column in row && row[column] === readAs) row[column] = raw;
  }
  return row;
}

// ---------------------------------------------------------------- base fields

export function isStorableRow(row: Row): boolean {
  return readNumberOrZero(row, 'created_at') > 0;
}

function baseToRow(record: BaseRecord): Row {
  return {
    id: record.id,
    created_at: record.createdAt,
    updated_at: record.updatedAt,
    deleted_at: record.deletedAt ?? null,
    source: record.source,
    external_id: record.externalId ?? null,
  };
}

function baseFromRow(row: Row): BaseRecord {
  // Members in the record's order; optional ones only when they have a value.
  const base: Record<string, unknown> = {
    id: readTextOrEmpty(row, 'id'),
    createdAt: readNumberOrZero(row, 'created_at'),
    updatedAt: readNumberOrZero(row, 'updated_at'),
  };
  optional(base, 'deletedAt', readNumber(row, 'deleted_at'));
  base.source = readTextOrEmpty(row, 'source');
  optional(base, 'externalId', readText(row, 'external_id'));
  return base as unknown as BaseRecord;
}

/** Sets each optional member only when it has a value, so absent stays absent. */
function optional<T extends object>(target: T, key: string, value: unknown): void {
  if (value !== undefined) (target as Record<string, unknown>)[key] = value;
}

// ---------------------------------------------------------------- areas

export function areaToRow(area: Area): Row {
  return { ...baseToRow(area), name: area.name, color: area.color, sort_key: area.sortKey };
}

export function areaFromRow(row: Row): Area | undefined {
  if (!isStorableRow(row)) return undefined;
  return {
    ...baseFromRow(row),
    name: readTextOrEmpty(row, 'name'),
    color: readTextOrEmpty(row, 'color'),
    sortKey: readTextOrEmpty(row, 'sort_key'),
  };
}

// ---------------------------------------------------------------- reminders

function isKnownReminder(element: unknown): boolean {
  if (typeof element !== 'object' || element === null || Array.isArray(element)) return false;
  const e = element as Record<string, unknown>;
  if (e.kind === 'beforeStart') return typeof e.minutes === 'number';
  if (e.kind === 'atTime') return typeof e.time === 'string' && typeof e.daysBefore === 'number';
  return false;
}

export function remindersFromColumn(row: Row): Reminder[] {
  // Most rows have none: an empty column is answered without a parse, whose
  // thrown error would cost more than the rest of the row (lists map
  // thousands of rows).
  const text = readTextOrEmpty(row, 'reminders');
  if (text === '') return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.map((element): Reminder =>
    isKnownReminder(element) ? (element as Reminder) : { kind: 'opaque', json: JSON.stringify(element) ?? 'null' },
  );
}

function remindersToColumn(reminders: readonly Reminder[]): string {
  return JSON.stringify(
    reminders.map((r) => {
      if (r.kind !== 'opaque') return r;
      try {
        return JSON.parse(r.json) as unknown;
      } catch {
        // An opaque element always comes from parsed JSON; text made elsewhere
        // that does not parse is kept as a string rather than lost.
        return r.json;
      }
    }),
  );
}

export function activeReminders(reminders: readonly Reminder[]): Reminder[] {
  return reminders.filter((r) => r.kind !== 'opaque');
}

// ---------------------------------------------------------------- events

function timingToColumns(timing: EventTiming): Row {
  return timing.kind === 'allDay'
    ? { all_day: 1, start_at: null, end_at: null, tz: null, start_date: timing.startDate, end_date: timing.endDate }
    : { all_day: 0, start_at: timing.start, end_at: timing.end, tz: timing.timeZone, start_date: null, end_date: null };
}

function timingFromRow(row: Row): EventTiming {
  return readFlag(row, 'all_day')
    ? { kind: 'allDay', startDate: readTextOrEmpty(row, 'start_date'), endDate: readTextOrEmpty(row, 'end_date') }
    : {
        kind: 'timed',
        start: readNumberOrZero(row, 'start_at'),
        end: readNumberOrZero(row, 'end_at'),
        timeZone: readTextOrEmpty(row, 'tz'),
      };
}

const eventEnums: readonly EnumColumn[] = [{ column: 'status', allowed: eventStatuses, fallback: 'confirmed' }];

export function eventToRow(event: Event): Row {
  return restoreUnknown(event, {
    ...baseToRow(event),
    ...timingToColumns(event.timing),
    area_id: event.areaId ?? null,
    title: event.title,
    location: event.location ?? null,
    rrule: event.recurrence ?? null,
    status: event.status,
    reminders: remindersToColumn(event.reminders),
    series_id: event.seriesId ?? null,
    recurrence_id: event.recurrenceId ?? null,
    split_from_id: event.splitFromId ?? null,
  });
}

export function eventFromRow(row: Row): Event | undefined {
  if (!isStorableRow(row)) return undefined;
  const event: Record<string, unknown> = { ...baseFromRow(row) };
  optional(event, 'areaId', readText(row, 'area_id'));
  event.title = readTextOrEmpty(row, 'title');
  optional(event, 'location', readText(row, 'location'));
  event.timing = timingFromRow(row);
  optional(event, 'recurrence', readText(row, 'rrule'));
  optional(event, 'seriesId', readText(row, 'series_id'));
  optional(event, 'recurrenceId', readText(row, 'recurrence_id'));
  optional(event, 'splitFromId', readText(row, 'split_from_id'));
  event.status = readEnum(row, 'status', eventStatuses, 'confirmed');
  event.reminders = remindersFromColumn(row);
  return withUnknown(event as unknown as Event, collectUnknown(row, eventEnums));
}

// ---------------------------------------------------------------- tasks

function dueToColumns(due: TaskDue | undefined): Row {
  if (!due) return { due_date: null, due_at: null, due_tz: null };
  return due.kind === 'date'
    ? { due_date: due.date, due_at: null, due_tz: null }
    : { due_date: null, due_at: due.at, due_tz: due.timeZone };
}

function scheduleToColumns(schedule: TaskSchedule | undefined): Row {
  return {
    sched_start_at: schedule?.start ?? null,
    sched_end_at: schedule?.end ?? null,
    sched_tz: schedule?.timeZone ?? null,
  };
}

function dueFromRow(row: Row): TaskDue | undefined {
  const at = readNumber(row, 'due_at');
  const timeZone = readText(row, 'due_tz');
  if (at !== undefined && timeZone !== undefined) return { kind: 'time', at, timeZone };
  const date = readText(row, 'due_date');
  return date !== undefined ? { kind: 'date', date } : undefined;
}

function scheduleFromRow(row: Row): TaskSchedule | undefined {
  const start = readNumber(row, 'sched_start_at');
  const end = readNumber(row, 'sched_end_at');
  const timeZone = readText(row, 'sched_tz');
  return start !== undefined && end !== undefined && timeZone !== undefined ? { start, end, timeZone } : undefined;
}

const taskEnums: readonly EnumColumn[] = [{ column: 'repeat_from', allowed: repeatFromValues, fallback: 'due' }];

export function taskToRow(task: Task): Row {
  return restoreUnknown(task, {
    ...baseToRow(task),
    ...dueToColumns(task.due),
    ...scheduleToColumns(task.schedule),
    area_id: task.areaId ?? null,
    title: task.title,
    done_at: task.completedAt ?? null,
    rrule: task.recurrence ?? null,
    repeat_from: task.repeatFrom,
    series_id: task.seriesId ?? null,
    sort_key: task.sortKey,
    reminders: remindersToColumn(task.reminders),
  });
}

export function taskFromRow(row: Row): Task | undefined {
  if (!isStorableRow(row)) return undefined;
  const task: Record<string, unknown> = { ...baseFromRow(row) };
  optional(task, 'areaId', readText(row, 'area_id'));
  task.title = readTextOrEmpty(row, 'title');
  optional(task, 'completedAt', readNumber(row, 'done_at'));
  optional(task, 'due', dueFromRow(row));
  optional(task, 'schedule', scheduleFromRow(row));
  optional(task, 'recurrence', readText(row, 'rrule'));
  task.repeatFrom = readEnum(row, 'repeat_from', repeatFromValues, 'due');
  optional(task, 'seriesId', readText(row, 'series_id'));
  task.sortKey = readTextOrEmpty(row, 'sort_key');
  task.reminders = remindersFromColumn(row);
  return withUnknown(task as unknown as Task, collectUnknown(row, taskEnums));
}

// ---------------------------------------------------------------- notes

export function noteToRow(note: Note): Row {
  return {
    ...baseToRow(note),
    area_id: note.areaId ?? null,
    title: note.title,
    pinned: flagToColumn(note.isPinned),
  };
}

export function noteFromRow(row: Row): Note | undefined {
  if (!isStorableRow(row)) return undefined;
  const note: Record<string, unknown> = { ...baseFromRow(row) };
  optional(note, 'areaId', readText(row, 'area_id'));
  note.title = readTextOrEmpty(row, 'title');
  note.isPinned = readFlag(row, 'pinned');
  return note as unknown as Note;
}

// ---------------------------------------------------------------- links

const linkEnums: readonly EnumColumn[] = [
  { column: 'from_type', allowed: linkTargetTypes, fallback: 'note' },
  { column: 'to_type', allowed: linkTargetTypes, fallback: 'note' },
  { column: 'kind', allowed: linkKinds, fallback: 'attached' },
];

function linkEndFromRow(row: Row, side: 'from' | 'to'): LinkEnd {
  return {
    type: readEnum(row, `${side}_type`, linkTargetTypes, 'note'),
    id: readTextOrEmpty(row, `${side}_id`),
  };
}

export function linkToRow(link: Link): Row {
  return restoreUnknown(link, {
    ...baseToRow(link),
    area_id: link.areaId ?? null,
    from_type: link.from.type,
    from_id: link.from.id,
    to_type: link.to.type,
    to_id: link.to.id,
    kind: link.kind,
    recurrence_id: link.recurrenceId ?? null,
  });
}

export function linkFromRow(row: Row): Link | undefined {
  if (!isStorableRow(row)) return undefined;
  const link: Record<string, unknown> = { ...baseFromRow(row) };
  optional(link, 'areaId', readText(row, 'area_id'));
  link.from = linkEndFromRow(row, 'from');
  link.to = linkEndFromRow(row, 'to');
  link.kind = readEnum(row, 'kind', linkKinds, 'attached');
  optional(link, 'recurrenceId', readText(row, 'recurrence_id'));
  return withUnknown(link as unknown as Link, collectUnknown(row, linkEnums));
}

// ---------------------------------------------------------------- checks

type TaskCheck = { ok: true } | { ok: false; errors: string[] };

function dueErrors(due: TaskDue | undefined): string[] {
  if (!due) return [];
  if (due.kind === 'date') return isIsoDate(due.date) ? [] : ['due date must be YYYY-MM-DD'];
  return isValidTimeZone(due.timeZone) ? [] : ['due timeZone must be an IANA time zone'];
}

function scheduleErrors(schedule: TaskSchedule | undefined): string[] {
  if (!schedule) return [];
  const errors: string[] = [];
  if (!(schedule.end > schedule.start)) errors.push('schedule end must be after start');
  if (!isValidTimeZone(schedule.timeZone)) errors.push('schedule timeZone must be an IANA time zone');
  return errors;
}

function isNonNegativeInteger(value: unknown): boolean {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

function reminderErrors(reminders: readonly Reminder[]): string[] {
  const errors: string[] = [];
  reminders.forEach((reminder, n) => {
    const r = reminder as unknown as Record<string, unknown>;
    if (r.kind === 'opaque') return;
    if (r.kind === 'beforeStart') {
      if (!isNonNegativeInteger(r.minutes)) errors.push(`reminder ${n} minutes must be a non-negative integer`);
      return;
    }
    if (typeof r.time !== 'string' || !isTimeOfDay(r.time)) errors.push(`reminder ${n} time must be HH:mm`);
    if (!isNonNegativeInteger(r.daysBefore)) errors.push(`reminder ${n} daysBefore must be a non-negative integer`);
  });
  return errors;
}

export function validateTask(task: {
  readonly due?: TaskDue;
  readonly schedule?: TaskSchedule;
  readonly reminders: readonly Reminder[];
}): TaskCheck {
  const errors = [
    ...dueErrors(task.due),
    ...scheduleErrors(task.schedule),
    ...reminderErrors(Array.isArray(task.reminders) ? task.reminders : []),
  ];
  return errors.length === 0 ? { ok: true } : { ok: false, errors };
}

// ---------------------------------------------------------------- factories

/** Sort key of a record made at `now`: the decimal time padded to 15 digits. */
export function sortKeyAt(now: number): string {
  return String(now).padStart(15, '0');
}

export function newEvent(input: {
  areaId?: string;
  title: string;
  location?: string;
  timing: EventTiming;
  recurrence?: string;
  now: number;
}): Event {
  const event: Record<string, unknown> = { id: newId(), createdAt: input.now, updatedAt: input.now, source: localSource };
  optional(event, 'areaId', input.areaId);
  event.title = input.title;
  optional(event, 'location', input.location);
  event.timing = input.timing;
  optional(event, 'recurrence', input.recurrence);
  event.status = 'confirmed';
  event.reminders = [];
  return event as unknown as Event;
}

export function newTask(input: { areaId?: string; title: string; due?: TaskDue; recurrence?: string; now: number }): Task {
  const task: Record<string, unknown> = { id: newId(), createdAt: input.now, updatedAt: input.now, source: localSource };
  optional(task, 'areaId', input.areaId);
  task.title = input.title;
  optional(task, 'due', input.due);
  optional(task, 'recurrence', input.recurrence);
  task.repeatFrom = 'due';
  task.sortKey = sortKeyAt(input.now);
  task.reminders = [];
  return task as unknown as Task;
}

// ---------------------------------------------------------------- export

export function buildExportRecord(input: {
  rows: {
    areas: readonly Row[];
    events: readonly Row[];
    tasks: readonly Row[];
    notes: readonly Row[];
    links: readonly Row[];
  };
  markdownByNoteId: ReadonlyMap<string, string> | Readonly<Record<string, string>>;
  exportedAt: number;
}): ExportRecord {
  const markdownOf = (id: string): string => {
    const map = input.markdownByNoteId;
    const text = map instanceof Map ? map.get(id) : (map as Record<string, string>)[id];
    return typeof text === 'string' ? text : '';
  };
  const mapAll = <T>(rows: readonly Row[], from: (row: Row) => T | undefined): T[] =>
    rows.flatMap((row) => {
      const record = from(row);
      if (record === undefined) return [];
      return [stripUnknown(record as unknown as BaseRecord) as unknown as T];
    });
  return {
    schemaVersion: exportSchemaVersion,
    exportedAt: input.exportedAt,
    areas: mapAll(input.rows.areas, areaFromRow),
    events: mapAll(input.rows.events, eventFromRow),
    tasks: mapAll(input.rows.tasks, taskFromRow),
    notes: mapAll(input.rows.notes, noteFromRow).map((note) => ({ ...note, markdown: markdownOf(note.id) })),
    links: mapAll(input.rows.links, linkFromRow),
  };
}

function stripUnknown(record: BaseRecord): BaseRecord {
  if (!record[unknownColumns]) return record;
  const copy = { ...record };
  delete copy[unknownColumns];
  return copy;
}
