// The task form of the detail panel. It saves the task directly (no scope
// question) and closes the panel. Its panel mounts it afresh whenever the
// stored task changes, and a save writes only what the user changed, over the
// copy the form was made from.

import { useState, type ReactNode } from 'react';
import type { Area, Task } from '../../data/records';
import { useSave } from '../../sync/save';
import { setSelection } from '../ui-store';
import { AreaField, DetailActions, DetailField, DetailTitle, RepeatField } from './fields';
import { DateField, TimeField, useUnreadableFields } from './when-fields';
import { offerUndoDelete } from '../rows/undo-delete';
import { deletedTask, isTaskFormValid, taskFormState, taskFromForm, type TaskFormState } from './form-state';

export function TaskForm(props: { task: Task; areas: readonly Area[]; zone: string }): ReactNode {
  const { task, zone } = props;
  const save = useSave();
  const [initial] = useState(() => taskFormState(task, zone, Date.now()));
  const [state, setState] = useState(initial);
  const unreadable = useUnreadableFields();
  const isValid = isTaskFormValid(state) && !unreadable.isAnyUnreadable;
  const set = (change: Partial<TaskFormState>) => setState((current) => ({ ...current, ...change }));

  async function saveForm(): Promise<void> {
    if (!isValid) return;
    const saved = taskFromForm({ stored: task, initial, edited: state, viewerZone: zone, now: Date.now() });
    await save.tasks([saved], [task]);
    setSelection(undefined);
  }

  async function deleteTask(): Promise<void> {
    const deleted = deletedTask(task, Date.now());
    await save.tasks([deleted], [task]);
    offerUndoDelete({ message: 'Task deleted', written: [deleted], before: [task], write: (rows, bases) => save.tasks(rows, bases) });
    setSelection(undefined);
  }

  return (
    <div className="detail-form">
      <DetailTitle value={state.title} onChange={(title) => set({ title })} onSave={saveForm} />
      <AreaField areas={props.areas} value={state.areaId} onChange={(areaId) => set({ areaId })} />
      <DetailField label="Due" isGroup>
        <div className="detail-pair">
          <DateField
            onUnreadable={unreadable.report}
            label="Due date"
            placeholder="No date"
            value={state.dueDate}
            onChange={(dueDate) => set({ dueDate })}
          />
          <TimeField
            onUnreadable={unreadable.report}
            label="Due time"
            placeholder="No time"
            value={state.dueTime}
            onChange={(dueTime) => set({ dueTime })}
          />
        </div>
      </DetailField>
      <DetailField label="Schedule" isGroup>
        <DateField
          onUnreadable={unreadable.report}
          label="Schedule date"
          placeholder="No date"
          value={state.scheduleDate}
          onChange={(scheduleDate) => set({ scheduleDate })}
        />
      </DetailField>
      <div className="detail-pair">
        <TimeField
          onUnreadable={unreadable.report}
          label="Schedule start"
          placeholder="Start"
          value={state.scheduleStart}
          onChange={(scheduleStart) => set({ scheduleStart })}
        />
        <TimeField
          onUnreadable={unreadable.report}
          label="Schedule end"
          placeholder="End"
          value={state.scheduleEnd}
          onChange={(scheduleEnd) => set({ scheduleEnd })}
        />
      </div>
      <RepeatField value={state.preset} onChange={(preset) => set({ preset })} />
      <DetailActions canSave={isValid} onSave={saveForm} onDelete={deleteTask} />
    </div>
  );
}
