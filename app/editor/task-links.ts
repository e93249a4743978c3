// Checklist items linked to tasks, on the page's side: making the task for a
// converted item, completing or reopening a task when its item is ticked, and
// setting items from their tasks whenever a task or link changes (in this
// window, another window or on another device).
//
// The note records the tasks made from it, and the targets it mentions, as
// links. Links are only ever added here: removing a mention or a linked item
// leaves its link in place.
//
// A task in the trash is left alone: ticking its item neither completes it
// nor makes or brings back a next instance.
import type { Editor } from '@tiptap/core';
import { useEffect } from 'react';
import { afterOpen } from './chunked-open';
import type { DatabaseAdapter } from '../data/adapter';
import { useLiveQuery } from '../data/live-query';
import {
  localSource,
  newTask,
  taskFromRow,
  validateTask,
  type Link,
  type LinkKind,
  type LinkTargetType,
  type Note,
  type Task,
} from '../data/records';
import type { SaveApi } from '../sync/save';
import { newId } from '../data/ids';
import { completeTask, nextInstanceIdOf, reopenTask } from '../time/repeating-tasks';
import { systemTimeZone } from '../time/time';
import type { TaskConversion, TaskTick } from './hooks';
import { reportBackgroundError } from '../platform/errors';

class TaskNotMadeError extends Error {
  override readonly name = 'TaskNotMadeError';
}

/** The task row with that id, deleted or not; undefined when there is none. */
async function loadTask(db: DatabaseAdapter, taskId: string): Promise<Task | undefined> {
  const rows = await db.query('SELECT * FROM tasks WHERE id = ?', [taskId]);
  return rows.length > 0 ? taskFromRow(rows[0]) : undefined;
}

/** Links the note to the target with the kind, unless a live link of that kind exists. */
export async function ensureNoteLink(input: {
  db: DatabaseAdapter;
  save: SaveApi;
  note: Note;
  target: { type: LinkTargetType; id: string };
  kind: LinkKind;
}): Promise<void> {
  const { db, save, note, target, kind } = input;
  const existing = await db.query(
    "SELECT id FROM links WHERE from_type = 'note' AND from_id = ? AND to_type = ? AND to_id = ? AND kind = ? AND deleted_at IS NULL",
    [note.id, target.type, target.id, kind],
  );
  if (existing.length > 0) return;
  const now = Date.now();
  const link: Link = {
    id: newId(),
    createdAt: now,
    updatedAt: now,
    source: localSource,
    ...(note.areaId !== undefined ? { areaId: note.areaId } : {}),
    from: { type: 'note', id: note.id },
    to: { type: target.type, id: target.id },
    kind,
  };
  await save.links([link]);
}

/**
 * Makes the task for a converted item, then its "attached" link. Rejects
 * (with `TaskNotMadeError` or the save's failure) when no task was saved, so
 * the editor unlinks the item; a failing link is reported on its own.
 */
export async function makeTaskForItem(input: {
  db: DatabaseAdapter;
  save: SaveApi;
  note: Note;
  conversion: TaskConversion;
}): Promise<void> {
  const { db, save, note, conversion } = input;
  const now = Date.now();
  const task: Task = {
    ...newTask({ areaId: note.areaId, title: conversion.title === '' ? 'Untitled task' : conversion.title, now }),
    id: conversion.taskId,
    ...(conversion.isChecked ? { completedAt: now } : {}),
  };
  const check = validateTask(task);
  if (!check.ok) throw new TaskNotMadeError(`task for a checklist item refused: ${check.errors.join('; ')}`);
  await save.tasks([task]);
  ensureNoteLink({ db, save, note, target: { type: 'task', id: task.id }, kind: 'attached' }).catch(reportBackgroundError);
}

/** Completes or reopens the task of a ticked item; a missing or trashed task, or one already agreeing, is left alone. */
export async function applyItemTick(input: { db: DatabaseAdapter; save: SaveApi; tick: TaskTick }): Promise<void> {
  const { db, save, tick } = input;
  const task = await loadTask(db, tick.taskId);
  if (!task || task.deletedAt !== undefined) return;
  if ((task.completedAt !== undefined) === tick.isChecked) return;
  const now = Date.now();
  let rows: Task[];
  if (tick.isChecked) {
    const timeZone = systemTimeZone();
    const nextId = nextInstanceIdOf({ task, now, timeZone });
    const next = nextId === undefined ? undefined : await loadTask(db, nextId);
    rows = completeTask({ task, now, timeZone, tasks: next ? [next] : [] });
  } else {
    rows = reopenTask({ task, now });
  }
  // Over the task as read here: a change stored since, in another window, stays.
  if (rows.length > 0) await save.tasks(rows, [task]);
}

interface LinkedTaskState {
  id: string;
  isDone: boolean;
}

export async function loadLinkedTasks(db: DatabaseAdapter, noteId: string): Promise<LinkedTaskState[]> {
  const rows = await db.query(
    `SELECT tasks.id AS id, tasks.done_at AS done_at FROM links JOIN tasks ON tasks.id = links.to_id
     WHERE links.from_type = 'note' AND links.from_id = ? AND links.to_type = 'task' AND links.deleted_at IS NULL`,
    [noteId],
  );
  return rows.filter((row) => typeof row.id === 'string').map((row) => ({ id: row.id as string, isDone: typeof row.done_at === 'number' }));
}

/** Keeps the items of the open editor in step with their tasks. */
export function useLinkedTaskChecks(noteId: string, editor: Editor | undefined): void {
  const tasks = useLiveQuery({ tables: ['tasks', 'links'], key: `linked-tasks:${noteId}`, load: (db) => loadLinkedTasks(db, noteId) });
  useEffect(() => {
    if (!tasks || !editor || editor.isDestroyed) return undefined;
    let current = true;
    // Items further down a long note are in the editor once its open ends.
    afterOpen(editor.view, () => {
      if (!current || editor.isDestroyed) return;
      for (const task of tasks) editor.commands.setTaskItemChecked(task.id, task.isDone);
    });
    return () => {
      current = false;
    };
  }, [tasks, editor]);
}
