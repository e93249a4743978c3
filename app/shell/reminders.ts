// Reminder notifications of the desktop program's main window.
//
// The main window polls the reminder schedule every 15 s and at once after
// every change of events or tasks, and shows each firing of the last ten
// minutes once as a system notification. It reads only the rows that can
// still fire (`reminderTasks`, `reminderEvents`), so a tick does not read
// the whole history again. The firings it has handled are kept
// in web storage, which all windows share, and written before the first
// notification of a poll: a firing is never shown twice, not after a reload,
// not by two overlapping polls, not by another window. Keys older than three
// days are dropped at the next write.
//
// A row that cannot be computed loses only its own firings (the schedule
// reports it); a poll that fails (a refused notification) is reported and the
// poller goes on with the next one.
import { useEffect, useRef } from 'react';
import type { DbRow, SqlValue } from '../data/adapter';
import { recordColumnsSql } from '../data/catalogue';
import { recordsFromRows, useLiveQuery } from '../data/live-query';
import { eventFromRow, taskFromRow, type Event, type Task } from '../data/records';
import { reminderSchedule, type ReminderFiring } from '../time/reminders';
import { addDays, systemTimeZone } from '../time/time';
import { currentWindowLabel } from '../platform/desktop';
import { findHost, invoke } from '../platform/host';
import { isDesktopShell } from '../platform/shell';
import { reportBackgroundError } from '../platform/errors';

export const reminderPollInterval = 15_000;
const reminderLookback = 600_000;
const handledRetention = 259_200_000;
export const handledRemindersKey = 'quillory.handledReminders';

type HandledReminders = Record<string, number>;

export function loadHandledReminders(storage: Storage = localStorage): HandledReminders {
  let value: unknown;
  try {
    value = JSON.parse(storage.getItem(handledRemindersKey) ?? '');
  } catch {
    return {};
  }
  if (typeof value !== 'object' || value === null) return {};
  const handled: HandledReminders = {};
  for (const [key, at] of Object.entries(value)) if (typeof at === 'number') handled[key] = at;
  return handled;
}

function saveHandledReminders(handled: HandledReminders, storage: Storage = localStorage): void {
  storage.setItem(handledRemindersKey, JSON.stringify(handled));
}

/** The firings due now: fire times from ten minutes ago up to and including `now`. */
function dueFirings(input: { events: readonly Event[]; tasks: readonly Task[]; now: number; timeZone?: string }): ReminderFiring[] {
  const live = input.events.filter((event) => event.deletedAt === undefined);
  return reminderSchedule({
    events: live.filter((event) => event.seriesId === undefined),
    exceptions: live.filter((event) => event.seriesId !== undefined),
    tasks: input.tasks,
    now: input.now - reminderLookback,
    until: input.now + 1,
    timeZone: input.timeZone ?? systemTimeZone(),
  });
}

function newFirings(firings: readonly ReminderFiring[], handled: HandledReminders): ReminderFiring[] {
  return firings.filter((firing) => !Object.hasOwn(handled, firing.key));
}

function recordHandled(handled: HandledReminders, firings: readonly ReminderFiring[], now: number): HandledReminders {
  const kept: HandledReminders = {};
  for (const [key, at] of Object.entries(handled)) if (now - at < handledRetention) kept[key] = at;
  for (const firing of firings) kept[firing.key] = now;
  return kept;
}

function reminderText(firing: ReminderFiring, events: readonly Event[], tasks: readonly Task[]): { title: string; body: string } {
  if (firing.itemType === 'task') {
    const title = tasks.find((task) => task.id === firing.itemId)?.title;
    return { title: title ? title : 'Task', body: 'Task due' };
  }
  const title = events.find((event) => event.id === firing.itemId)?.title;
  return { title: title ? title : 'Event', body: 'Event reminder' };
}

// ---------------------------------------------------------------- showing

/** Whether notifications may be shown, asking once more when they may not yet. */
async function ensureNotificationPermission(): Promise<boolean> {
  if (findHost()) {
    if ((await invoke('plugin:notification|is_permission_granted')) === true) return true;
    return (await invoke('plugin:notification|request_permission')) === 'granted';
  }
  if (typeof Notification === 'undefined') return false;
  if (Notification.permission === 'granted') return true;
  return (await Notification.requestPermission()) === 'granted';
}

async function notifyIfPermitted(title: string, body: string): Promise<boolean> {
  if (!(await ensureNotificationPermission())) return false;
  if (findHost()) await invoke('plugin:notification|notify', { options: { title, body } });
  else new Notification(title, { body });
  return true;
}

// ---------------------------------------------------------------- polling

/**
 * Records the firings this poll takes on. Where the platform has Web Locks the
 * read and the write happen under one lock, so windows never take the same
 * firing; inside one window the read and the write are never apart anyway.
 */
async function takeNewFirings(firings: readonly ReminderFiring[], now: number): Promise<ReminderFiring[]> {
  const take = (): ReminderFiring[] => {
    const handled = loadHandledReminders();
    const fresh = newFirings(firings, handled);
    if (fresh.length > 0) saveHandledReminders(recordHandled(handled, fresh, now));
    return fresh;
  };
  const locks = typeof navigator === 'undefined' ? undefined : navigator.locks;
  return locks ? locks.request('quillory-reminders', take) : take();
}

/** One poll: takes the new due firings, then notifies them one after another. */
export async function fireDueReminders(input: {
  events: readonly Event[];
  tasks: readonly Task[];
  now?: number;
  timeZone?: string;
}): Promise<void> {
  const now = input.now ?? Date.now();
  const fresh = await takeNewFirings(dueFirings({ events: input.events, tasks: input.tasks, now, timeZone: input.timeZone }), now);
  for (const firing of fresh) {
    const { title, body } = reminderText(firing, input.events, input.tasks);
    await notifyIfPermitted(title, body);
  }
}

// ---------------------------------------------------------------- reading

/**
 * The tasks that can still fire: open, live, with a reminder, due no earlier
 * than `reminderReadParams` says. A reminder fires before its due time, or
 * at a time of the due day itself at the latest, so a task due days before
 * the poll's ten minutes has nothing left to show.
 */
export const reminderTasks = "deleted_at IS NULL AND done_at IS NULL AND reminders <> '[]' AND (due_at >= ? OR due_date >= ?)";

/**
 * The events that can still fire: every live row of a repeating structure
 * (series, rows split off one, rows with exceptions and the exceptions
 * themselves, whose occurrences only expansion can place), and single events
 * with a reminder starting no earlier than the bound.
 */
export const reminderEvents =
  'deleted_at IS NULL AND (rrule IS NOT NULL OR series_id IS NOT NULL OR split_from_id IS NOT NULL OR ' +
  "id IN (SELECT series_id FROM events WHERE series_id IS NOT NULL) OR (reminders <> '[]' AND (start_at >= ? OR start_date >= ?)))";

/**
 * The bound of both reads at `now`: 00:00 UTC three days before, as an
 * instant and as a date (a day's reminders fire at most a day after its
 * start, and zones shift dates a day either way). It moves once a day, so the
 * reads are not made again at every poll; an older bound only reads more.
 */
export function reminderReadParams(now: number): [number, string] {
  const day = addDays(new Date(now).toISOString().slice(0, 10), -3);
  return [Date.parse(`${day}T00:00:00Z`), day];
}

function useRowsWhere<R>(
  active: boolean,
  table: 'tasks' | 'events',
  where: string,
  params: readonly SqlValue[],
  toEntity: (row: DbRow) => R | undefined,
): R[] | undefined {
  return useLiveQuery({
    tables: active ? [table] : [],
    key: active ? `${where}|${JSON.stringify(params)}` : undefined,
    load: async (db) =>
      active
        ? recordsFromRows(table, await db.query(`SELECT ${recordColumnsSql(table)} FROM ${table} WHERE ${where}`, params), toEntity)
        : undefined,
  });
}

/** The main window's poller, for as long as the signed-in main layout is shown. */
export function useReminderPoller(): void {
  const active = isDesktopShell() && currentWindowLabel() === 'main';
  // Elsewhere nothing is read at all.
  const params = reminderReadParams(Date.now());
  const events = useRowsWhere(active, 'events', reminderEvents, params, eventFromRow);
  const tasks = useRowsWhere(active, 'tasks', reminderTasks, params, taskFromRow);
  const latest = useRef<{ events: readonly Event[]; tasks: readonly Task[] } | undefined>(undefined);

  useEffect(() => {
    if (!active) return;
    latest.current = events && tasks ? { events, tasks } : undefined;
    const poll = (): void => {
      const lists = latest.current;
      if (lists) fireDueReminders(lists).catch(reportBackgroundError);
    };
    poll();
    const timer = setInterval(poll, reminderPollInterval);
    return () => clearInterval(timer);
  }, [active, events, tasks]);
}
