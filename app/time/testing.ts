// Small builders for the tests of this folder.

import type { Event, EventTiming, Reminder, Task } from '../data/records';
import { dateInZone, timeInZone, toEpochMs } from './time';

let counter = 0;

export function event(fields: Partial<Event> & { timing: EventTiming }): Event {
  counter += 1;
  return {
    id: `00000000-0000-4000-8000-${String(counter).padStart(12, '0')}`,
    createdAt: 1,
    updatedAt: 1,
    source: 'local',
    title: 'Event',
    status: 'confirmed',
    reminders: [] as Reminder[],
    ...fields,
  };
}

export function task(fields: Partial<Task>): Task {
  counter += 1;
  return {
    id: `00000000-0000-4000-9000-${String(counter).padStart(12, '0')}`,
    createdAt: 1,
    updatedAt: 1,
    source: 'local',
    title: 'Task',
    repeatFrom: 'due',
    sortKey: '000000000000001',
    reminders: [] as Reminder[],
    ...fields,
  };
}

/** A timed timing from local "YYYY-MM-DD HH:mm" texts in a zone. */
export function timed(start: string, end: string, timeZone: string): EventTiming {
  return { kind: 'timed', start: at(start, timeZone), end: at(end, timeZone), timeZone };
}

export function allDay(startDate: string, endDate: string): EventTiming {
  return { kind: 'allDay', startDate, endDate };
}

/** The instant of a local "YYYY-MM-DD HH:mm" text in a zone. */
export function at(local: string, zone: string): number {
  const [date, time] = local.split(' ');
  return toEpochMs(date, time, zone);
}

/** "YYYY-MM-DD HH:mm" of an instant in a zone. */
export function local(instant: number, zone: string): string {
  return `${dateInZone(instant, zone)} ${timeInZone(instant, zone)}`;
}
