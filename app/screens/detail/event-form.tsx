// The event form of the detail panel. It edits the selected occurrence in the
// viewer's wall time and saves through the occurrence flows, which ask whether
// a change to a repeating event applies to this occurrence, the following
// ones or all of them. The form keeps the user's edits while the same
// occurrence stays selected, and a save sends only the fields the user changed.

import { useId, useState, type ReactNode } from 'react';
import type { Area, Event } from '../../data/records';
import { deleteOccurrenceWithScope, saveOccurrenceEdit } from './repeat-scope';
import { useSave } from '../../sync/save';
import { setSelection } from '../ui-store';
import type { Occurrence } from '../../time/expand';
import { Input } from '../../ui/input';
import { AreaField, DetailActions, DetailField, DetailTitle, RepeatField } from './fields';
import { DateField, TimeField, useUnreadableFields } from './when-fields';
import { eventFormProblem, eventFormState, eventPatch, storedZoneOf, type EventFormProblem, type EventFormState } from './form-state';

const whenFields = {
  start: { label: 'Starts', name: 'Start', date: 'startDate', time: 'startTime', problem: 'starts' },
  end: { label: 'Ends', name: 'End', date: 'endDate', time: 'endTime', problem: 'ends' },
} as const;

/** The start or the end of the event: its date and, unless it is all-day, its time. */
function WhenField(props: {
  which: keyof typeof whenFields;
  state: EventFormState;
  set: (change: Partial<EventFormState>) => void;
  problemOf: (field: EventFormProblem['field']) => { id: string; text: string | undefined };
  onUnreadable: (label: string, isUnreadable: boolean) => void;
}): ReactNode {
  const { state, set } = props;
  const field = whenFields[props.which];
  const problem = props.problemOf(field.problem);
  return (
    <DetailField label={field.label} isGroup problemId={problem.id} problem={problem.text}>
      <div className="detail-pair">
        {(state.isAllDay ? (['date'] as const) : (['date', 'time'] as const)).map((part) => {
          const Field = part === 'date' ? DateField : TimeField;
          return (
            <Field
              key={part}
              label={`${field.name} ${part}`}
              value={state[field[part]]}
              onChange={(value) => set({ [field[part]]: value })}
              problem={problem}
              onUnreadable={props.onUnreadable}
            />
          );
        })}
      </div>
    </DetailField>
  );
}

export function EventForm(props: { occurrence: Occurrence; events: readonly Event[]; areas: readonly Area[]; zone: string }): ReactNode {
  const { occurrence, events, zone } = props;
  const save = useSave();
  const [before] = useState(() => eventFormState(occurrence, zone));
  const [state, setState] = useState(before);
  const problem = eventFormProblem(state, zone);
  const unreadable = useUnreadableFields();
  const isValid = problem === undefined && !unreadable.isAnyUnreadable;
  const problemIds = useId();
  const problemOf = (field: EventFormProblem['field']) => ({
    id: `${problemIds}-${field}`,
    text: problem?.field === field ? problem.text : undefined,
  });
  const set = (change: Partial<EventFormState>) => setState((current) => ({ ...current, ...change }));

  async function saveForm(): Promise<void> {
    if (!isValid) return;
    const patch = eventPatch({ before, edited: state, viewerZone: zone, storedZone: storedZoneOf(occurrence.timing, zone) });
    // Nothing changed: nothing to ask and nothing to write.
    if (Object.keys(patch).length === 0) {
      setSelection(undefined);
      return;
    }
    const outcome = await saveOccurrenceEdit({ events, occurrence, patch, save });
    if (outcome !== 'cancelled') setSelection(undefined);
  }

  async function deleteEvent(): Promise<void> {
    const outcome = await deleteOccurrenceWithScope({ events, occurrence, save });
    if (outcome !== 'cancelled') setSelection(undefined);
  }

  return (
    <div className="detail-form">
      <DetailTitle value={state.title} onChange={(title) => set({ title })} onSave={saveForm} problem={problemOf('title')} />
      <span className="detail-field-problem" id={problemOf('title').id} aria-live="polite">
        {problemOf('title').text ?? ''}
      </span>
      <AreaField areas={props.areas} value={state.areaId} onChange={(areaId) => set({ areaId })} />
      <label className="detail-check">
        <input type="checkbox" checked={state.isAllDay} onChange={(event) => set({ isAllDay: event.target.checked })} />
        All-day
      </label>
      <WhenField which="start" state={state} set={set} problemOf={problemOf} onUnreadable={unreadable.report} />
      <WhenField which="end" state={state} set={set} problemOf={problemOf} onUnreadable={unreadable.report} />
      <RepeatField value={state.preset} onChange={(preset) => set({ preset })} />
      <DetailField label="Location">
        <Input value={state.location} onChange={(e) => set({ location: e.target.value })} />
      </DetailField>
      <DetailActions canSave={isValid} onSave={saveForm} onDelete={deleteEvent} />
    </div>
  );
}
