// Dragging a task from a list onto a day column of the timetable.
//
// A press becomes a drag after 5 px of travel; from then on a floating title
// follows the pointer. Releasing over an element that carries
// `data-drop-date` (the time grid gives it to each day column) hands the
// task and the drop position to the caller, which turns the position into a
// time and calls `scheduleTask`. A pointer the system cancels (a gesture took
// over, the window lost the pointer) ends the drag without dropping: only a
// real release drops.
import { useCallback, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import type { Task } from '../../data/records';
import { msPerMinute } from '../../time/time';
import type { SaveApi } from '../../sync/save';
import { createStore, useStore } from '../../platform/store';

const dragThreshold = 5;
const ghostOffsetX = 12;
const ghostOffsetY = 8;
const defaultBlockMinutes = 60;

interface DragGhost {
  title?: string;
  x: number;
  y: number;
}

export interface DropTarget {
  /** The day column's date, "YYYY-MM-DD". */
  date: string;
  /** The pointer's distance below the top edge of the column, in CSS pixels. */
  offsetY: number;
}

export const dragGhostStore = createStore<DragGhost>({ x: 0, y: 0 });

const selectTitle = (ghost: DragGhost) => ghost.title;
const selectX = (ghost: DragGhost) => ghost.x;
const selectY = (ghost: DragGhost) => ghost.y;

function useDragGhost(): DragGhost {
  return { title: useStore(dragGhostStore, selectTitle), x: useStore(dragGhostStore, selectX), y: useStore(dragGhostStore, selectY) };
}

/** The drop target under a viewport point: the top-most element with `data-drop-date`. */
export function dropTargetAt(x: number, y: number, root: Pick<Document, 'elementsFromPoint'> = document): DropTarget | undefined {
  for (const element of root.elementsFromPoint(x, y)) {
    const date = element.getAttribute('data-drop-date');
    if (date === null) continue;
    return { date, offsetY: y - element.getBoundingClientRect().top };
  }
  return undefined;
}

type PressEvent = Pick<PointerEvent, 'button' | 'clientX' | 'clientY'>;

/** The pointer-down handler for task rows; `onDrop` receives the task and where it landed. */
export function useTaskDrag(onDrop: (task: Task, target: DropTarget) => void): (event: PressEvent | ReactPointerEvent, task: Task) => void {
  return useCallback(
    (event: PressEvent | ReactPointerEvent, task: Task) => {
      if (event.button !== 0) return;
      const startX = event.clientX;
      const startY = event.clientY;
      let dragging = false;

      const move = (e: PointerEvent): void => {
        if (!dragging && Math.hypot(e.clientX - startX, e.clientY - startY) < dragThreshold) return;
        dragging = true;
        dragGhostStore.set({ title: task.title, x: e.clientX, y: e.clientY });
      };
      const finish = (e: PointerEvent, drops: boolean): void => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', release);
        window.removeEventListener('pointercancel', cancel);
        dragGhostStore.set({ title: undefined });
        if (!dragging || !drops) return;
        const target = dropTargetAt(e.clientX, e.clientY);
        if (target) onDrop(task, target);
      };
      const release = (e: PointerEvent): void => finish(e, true);
      const cancel = (e: PointerEvent): void => finish(e, false);

      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', release);
      window.addEventListener('pointercancel', cancel);
    },
    [onDrop],
  );
}

/** The dragged task's floating title; mounted once in the main layout. */
export function TaskDragGhost(): ReactNode {
  const { title, x, y } = useDragGhost();
  if (title === undefined) return null;
  return (
    <div className="task-drag-ghost" style={{ left: x + ghostOffsetX, top: y + ghostOffsetY }}>
      {title}
    </div>
  );
}

/**
 * Gives the task a time block from `start`, `end` or an hour long. Only the
 * schedule and `updatedAt` change; an earlier block's length is not kept.
 */
export async function scheduleTask(input: { task: Task; start: number; end?: number; timeZone: string; save: SaveApi }): Promise<void> {
  const { task, start, timeZone, save } = input;
  const end = input.end ?? start + defaultBlockMinutes * msPerMinute;
  await save.patch.tasks([{ id: task.id, schedule: { start, end, timeZone }, updatedAt: Date.now() }]);
}
