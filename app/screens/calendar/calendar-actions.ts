// What the time grid and the month grid do to items: open one in the detail
// panel, create an event from a drawn range, save a moved or stretched block
// (a repeating event asks which occurrences to change first), tick a task, and
// give a task dropped from a list its time block.

import { useCallback, useMemo } from 'react';
import { newEvent, type Event, type Task } from '../../data/records';
import { saveOccurrenceEdit } from '../detail/repeat-scope';
import { useSave, type SaveApi } from '../../sync/save';
import { scheduleTask, type DropTarget } from '../rows/task-drag';
import { setSelection, uiStore } from '../ui-store';
import { firstRecurrenceId } from '../../time/expand';
import { msPerMinute } from '../../time/time';
import { dayStartIn } from '../../time/wall-clock';
import { useToggleTask } from '../rows/use-rows';
import type { CalendarItem } from './calendar-items';
import { pointerMinute, type Range } from './grid-geometry';
import { reportBackgroundError } from '../../platform/errors';

const newEventTitle = 'New event';

interface CalendarActions {
  onOpen(item: CalendarItem): void;
  onCreate(range: Range): void;
  onChange(item: CalendarItem, range: Range): Promise<boolean>;
  onToggleTask(task: Task): void;
}

export async function createEventAt(range: Range, timeZone: string, save: SaveApi): Promise<Event> {
  const event = newEvent({
    title: newEventTitle,
    timing: { kind: 'timed', start: range.start, end: range.end, timeZone },
    now: Date.now(),
  });
  await save.events([event]);
  setSelection({
    kind: 'event',
    occurrence: { seriesId: event.id, recurrenceId: firstRecurrenceId(event.timing), event, timing: event.timing },
  });
  return event;
}

export async function saveBlockChange(input: {
  item: CalendarItem;
  range: Range;
  events: readonly Event[];
  timeZone: string;
  save: SaveApi;
}): Promise<boolean> {
  const { item, range, save } = input;
  if (item.selection.kind === 'event') {
    const { occurrence } = item.selection;
    // A block keeps the zone its event was planned in.
    const zone = occurrence.timing.kind === 'timed' ? occurrence.timing.timeZone : input.timeZone;
    const outcome = await saveOccurrenceEdit({
      events: input.events,
      occurrence,
      patch: { timing: { kind: 'timed', start: range.start, end: range.end, timeZone: zone } },
      save,
    });
    if (outcome !== 'saved') return false;
    // The detail panel holds the occurrence as it was when it was opened; once
    // its block has moved, that copy shows a time that is no longer stored, so
    // the panel closes, as it does after a save of its own.
    const selected = uiStore.get().selection;
    if (
      selected?.kind === 'event' &&
      selected.occurrence.seriesId === occurrence.seriesId &&
      selected.occurrence.recurrenceId === occurrence.recurrenceId
    ) {
      setSelection(undefined);
    }
    return true;
  }
  if (!item.task) return false;
  await scheduleTask({ task: item.task, start: range.start, end: range.end, timeZone: input.timeZone, save });
  return true;
}

/** The start of the block a task dropped on a day column gets: the snapped minute under the pointer. */
export function dropStart(target: DropTarget, timeZone: string): number {
  return dayStartIn(target.date, timeZone) + pointerMinute(target.offsetY) * msPerMinute;
}

export function useCalendarActions(input: { events: readonly Event[]; tasks: readonly Task[]; timeZone: string }): CalendarActions {
  const { events, tasks, timeZone } = input;
  const save = useSave();
  const onToggleTask = useToggleTask(tasks, timeZone);
  const onOpen = useCallback((item: CalendarItem) => setSelection(item.selection), []);
  const onCreate = useCallback(
    (range: Range) => {
      createEventAt(range, timeZone, save).catch(reportBackgroundError);
    },
    [timeZone, save],
  );
  const onChange = useCallback(
    (item: CalendarItem, range: Range) => saveBlockChange({ item, range, events, timeZone, save }),
    [events, timeZone, save],
  );
  return useMemo(() => ({ onOpen, onCreate, onChange, onToggleTask }), [onOpen, onCreate, onChange, onToggleTask]);
}

/** Gives a task dropped on a day column a one-hour block at the dropped time. */
export function useScheduleDroppedTask(timeZone: string): (task: Task, target: DropTarget) => void {
  const save = useSave();
  return useCallback(
    (task: Task, target: DropTarget) => {
      scheduleTask({ task, start: dropStart(target, timeZone), timeZone, save }).catch(reportBackgroundError);
    },
    [timeZone, save],
  );
}
