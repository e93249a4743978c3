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

type WhenKey = 'dueDate' | 'dueTime' | 'scheduleDate' | 'scheduleStart' | 'scheduleEnd';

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

  /** A date or time field of the form. */
  const when = (Field: typeof DateField, key: WhenKey, label: string, placeholder: string) => (
    <Field
      label={label}
      placeholder={placeholder}
      value={state[key]}
      onChange={(value) => set({ [key]: value })}
      onUnreadable={unreadable.report}
    />
  );

  return (
    <div className="detail-form">
      <DetailTitle value={state.title} onChange={(title) => set({ title })} onSave={saveForm} />
      <AreaField areas={props.areas} value={state.areaId} onChange={(areaId) => set({ areaId })} />
      <DetailField label="Due" isGroup>
        <div className="detail-pair">
          {when(DateField, 'dueDate', 'Due date', 'No date')}
          {when(TimeField, 'dueTime', 'Due time', 'No time')}
        </div>
      </DetailField>
      <DetailField label="Schedule" isGroup>
        {when(DateField, 'scheduleDate', 'Schedule date', 'No date')}
      </DetailField>
      <div className="detail-pair">
        {when(TimeField, 'scheduleStart', 'Schedule start', 'Start')}
        {when(TimeField, 'scheduleEnd', 'Schedule end', 'End')}
      </div>
      <RepeatField value={state.preset} onChange={(preset) => set({ preset })} />
      <DetailActions canSave={isValid} onSave={saveForm} onDelete={deleteTask} />
    </div>
  );
}
