// Record identifiers.
//
// New records and new series get time-ordered version-7 UUIDs. Rows that
// recurrence derives get name-based version-5 UUIDs in two fixed namespaces,
// so every device and every build derives the same id for the same exception
// row or next task instance, and concurrent edits land on one row.

import { v5 as uuidv5, v7 as uuidv7 } from 'uuid';

/** Namespace of exception rows: name = series id, "|", recurrence id. */
export const occurrenceNamespace = '5f1c3b6e-7d52-4c0e-9a0b-2f6d8f4f3a10';
/** Namespace of next task instances: name = chain id, "|", date. */
export const taskRepeatNamespace = 'b2d4a7c1-3e8f-4a65-8c19-6d0e5f7a9b42';

export function newId(): string {
  return uuidv7();
}

export function occurrenceRowId(seriesId: string, recurrenceId: string): string {
  return uuidv5(`${seriesId}|${recurrenceId}`, occurrenceNamespace);
}

export function nextTaskId(seriesId: string, date: string): string {
  return uuidv5(`${seriesId}|${date}`, taskRepeatNamespace);
}
