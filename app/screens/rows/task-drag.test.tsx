// @vitest-environment jsdom
import { act, cleanup, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Task } from '../../data/records';
import { at, task } from '../../time/testing';
import type { RecordPatch, SaveApi } from '../../sync/save';
import { dragGhostStore, scheduleTask, TaskDragGhost, useTaskDrag, type DropTarget } from './task-drag';

const zone = 'Europe/Berlin';

function pointer(type: string, x: number, y: number): void {
  // jsdom has no PointerEvent constructor everywhere; a MouseEvent carries the same fields.
  window.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true }));
}

let column: HTMLElement;

beforeEach(() => {
  column = document.createElement('div');
  column.setAttribute('data-drop-date', '2024-05-06');
  column.getBoundingClientRect = () => ({
    top: 100,
    left: 0,
    right: 100,
    bottom: 1444,
    width: 100,
    height: 1344,
    x: 0,
    y: 100,
    toJSON: () => ({}),
  });
  const list = document.createElement('div');
  document.body.replaceChildren(list, column);
  // Whatever lies right of x = 300 is the day column; the rest is the list.
  document.elementsFromPoint = (x: number) => (x > 300 ? [column, document.body] : [list, document.body]);
});
afterEach(() => {
  cleanup();
  dragGhostStore.set({ title: undefined, x: 0, y: 0 });
});

function press(button = 0, x = 10, y = 10) {
  const onDrop = vi.fn<(task: Task, target: DropTarget) => void>();
  const { result } = renderHook(() => useTaskDrag(onDrop));
  const dragged = task({ title: 'Write report' });
  result.current({ button, clientX: x, clientY: y }, dragged);
  return { onDrop, dragged };
}

describe('dragging a task', () => {
  // A drag draws the title from its first move on, a click never does; every
  // case ends with no title drawn and nothing dropped.
  it.each<{ what: string; button?: number; drags: boolean; steps: [string, number, number][] }>([
    {
      what: 'leaves a press that travels less than 5 px a click',
      drags: false,
      steps: [
        ['pointermove', 14, 10],
        ['pointerup', 400, 10],
      ],
    },
    {
      what: 'never starts with the secondary button',
      button: 2,
      drags: false,
      steps: [
        ['pointermove', 400, 200],
        ['pointerup', 400, 200],
      ],
    },
    {
      what: 'drops nothing when released over the list',
      drags: true,
      steps: [
        ['pointermove', 50, 50],
        ['pointerup', 60, 60],
      ],
    },
    {
      what: 'ends a drag the system cancels without dropping, even over a column',
      drags: true,
      steps: [
        ['pointermove', 400, 220],
        ['pointercancel', 400, 220],
        ['pointerup', 400, 220],
      ],
    },
  ])('$what', ({ button, drags, steps }) => {
    const { onDrop } = press(button);
    for (const [i, [type, x, y]] of steps.entries()) {
      pointer(type, x, y);
      if (i === 0) expect(dragGhostStore.get().title).toBe(drags ? 'Write report' : undefined);
    }
    expect(dragGhostStore.get().title).toBeUndefined();
    expect(onDrop).not.toHaveBeenCalled();
  });

  it('starts at exactly 5 px, follows the pointer back home, and drops on the column under it', () => {
    const { onDrop, dragged } = press();
    pointer('pointermove', 13, 14);
    expect(dragGhostStore.get()).toEqual({ title: 'Write report', x: 13, y: 14 });
    pointer('pointermove', 10, 10);
    expect(dragGhostStore.get()).toEqual({ title: 'Write report', x: 10, y: 10 });
    pointer('pointerup', 400, 220);
    expect(dragGhostStore.get().title).toBeUndefined();
    expect(onDrop).toHaveBeenCalledWith(dragged, { date: '2024-05-06', offsetY: 120 });
  });

  it('draws the floating title 12 px right of and 8 px below the pointer', () => {
    const { container } = render(<TaskDragGhost />);
    expect(container.querySelector('.task-drag-ghost')).toBeNull();
    act(() => dragGhostStore.set({ title: 'Write report', x: 100, y: 50 }));
    const ghost = container.querySelector<HTMLElement>('.task-drag-ghost')!;
    expect([ghost.textContent, ghost.style.left, ghost.style.top]).toEqual(['Write report', '112px', '58px']);
  });
});

describe('scheduleTask', () => {
  it('moves an existing block to the new start with an hour’s length, changing nothing else', async () => {
    const tasks = vi.fn(async (_patches: readonly RecordPatch<Task>[]) => []);
    const save = { patch: { tasks } } as unknown as SaveApi;
    const before = task({
      title: 'Review',
      areaId: 'area-1',
      due: { kind: 'date', date: '2024-05-07' },
      schedule: { start: at('2024-05-06 09:00', zone), end: at('2024-05-06 11:00', zone), timeZone: zone },
    });
    await scheduleTask({ task: before, start: at('2024-05-06 14:00', zone), timeZone: zone, save });
    const [saved] = tasks.mock.calls[0]![0];
    expect(saved).toEqual({
      id: before.id,
      schedule: { start: at('2024-05-06 14:00', zone), end: at('2024-05-06 15:00', zone), timeZone: zone },
      updatedAt: expect.any(Number),
    });
    expect(saved!.updatedAt).toBeGreaterThan(before.updatedAt);

    await scheduleTask({ task: before, start: at('2024-05-06 14:00', zone), end: at('2024-05-06 14:30', zone), timeZone: zone, save });
    expect(tasks.mock.calls[1]![0][0]!.schedule!.end).toBe(at('2024-05-06 14:30', zone));
  });
});
