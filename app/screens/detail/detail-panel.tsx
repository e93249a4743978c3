// The side panel of the main window that edits the selected event occurrence
// or task. It follows the window's selection; any screen that opens an item
// sets the selection.
//
// The panel takes the focus when it opens or shows another item, so the
// keyboard goes on in it: its first field has it, or the panel itself while
// its form is still being read. Escape from the panel's buttons closes it and
// gives the focus back to the row (or whatever) that opened it.
//
// A task form is mounted afresh whenever the stored task changes (also by a
// change from another device), so it always starts from what is stored; an
// event form keeps the user's edits for as long as the same occurrence stays
// selected.

import { X } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { useEvents, useTask } from '../../data/live-query';
import { useAreas } from '../areas/areas';
import { setSelection, useSelection } from '../ui-store';
import { systemTimeZone } from '../../time/time';
import { useFocusReturn } from '../../ui/focus-return';
import { IconButton } from '../../ui/icon-button';
import { EventForm } from './event-form';
import { TaskForm } from './task-form';

export function DetailPanel(): ReactNode {
  const selection = useSelection();
  // Only what the selection needs is read: the events for an occurrence, the one task for a task.
  const events = useEvents(selection?.kind === 'event');
  const task = useTask(selection?.kind === 'task' ? selection.taskId : undefined);
  const areas = useAreas();
  const zone = systemTimeZone();
  // Closing the panel from inside it gives the focus back to what opened it.
  const panel = useRef<HTMLElement>(null);
  // A task panel stays open while another task's row loads: one choice after another never closes it.
  const isShown = selection !== undefined && areas !== undefined && (selection.kind === 'task' || events !== undefined);
  const openKey =
    selection === undefined
      ? undefined
      : selection.kind === 'task'
        ? `task:${selection.taskId}`
        : `event:${selection.occurrence.seriesId}|${selection.occurrence.recurrenceId}`;
  useFocusReturn(isShown, panel, openKey);
  const hasForm = selection?.kind === 'task' ? task !== undefined : events !== undefined;
  useEffect(() => {
    const element = panel.current;
    if (!isShown || !element) return;
    const field = element.querySelector<HTMLElement>('.detail-form input, .detail-form select, .detail-form textarea');
    // The panel itself holds the focus only until its form is drawn.
    if (element.contains(document.activeElement) && document.activeElement !== element) return;
    // A dialog keeps the focus it holds (quick add filing an item, a question).
    if (document.activeElement?.closest('[role="dialog"], [role="alertdialog"]')) return;
    (field ?? element).focus({ preventScroll: true });
  }, [isShown, openKey, hasForm]);
  if (!isShown || selection === undefined || areas === undefined) return null;
  let form: ReactNode = null;
  if (selection.kind === 'event' && events !== undefined) {
    const { occurrence } = selection;
    form = (
      <EventForm
        key={`${occurrence.seriesId}|${occurrence.recurrenceId}`}
        occurrence={occurrence}
        events={events}
        areas={areas}
        zone={zone}
      />
    );
  } else {
    if (task) form = <TaskForm key={`${task.id}|${task.updatedAt}`} task={task} areas={areas} zone={zone} />;
  }
  return (
    <aside className="detail-panel" aria-label="Details" ref={panel} tabIndex={-1}>
      <header className="detail-header">
        <h2 className="detail-heading">{selection.kind === 'task' ? 'Task' : 'Event'}</h2>
        <IconButton icon={X} label="Close" onClick={() => setSelection(undefined)} />
      </header>
      {form}
    </aside>
  );
}
