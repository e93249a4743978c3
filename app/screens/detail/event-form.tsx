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
      <DetailField label="Starts" isGroup problemId={problemOf('starts').id} problem={problemOf('starts').text}>
        <div className="detail-pair">
          <DateField
            onUnreadable={unreadable.report}
            label="Start date"
            value={state.startDate}
            onChange={(startDate) => set({ startDate })}
            problem={problemOf('starts')}
          />
          {!state.isAllDay && (
            <TimeField
              onUnreadable={unreadable.report}
              label="Start time"
              value={state.startTime}
              onChange={(startTime) => set({ startTime })}
              problem={problemOf('starts')}
            />
          )}
        </div>
      </DetailField>
      <DetailField label="Ends" isGroup problemId={problemOf('ends').id} problem={problemOf('ends').text}>
        <div className="detail-pair">
          <DateField
            onUnreadable={unreadable.report}
            label="End date"
            value={state.endDate}
            onChange={(endDate) => set({ endDate })}
            problem={problemOf('ends')}
          />
          {!state.isAllDay && (
            <TimeField
              onUnreadable={unreadable.report}
              label="End time"
              value={state.endTime}
              onChange={(endTime) => set({ endTime })}
              problem={problemOf('ends')}
            />
          )}
        </div>
      </DetailField>
      <RepeatField value={state.preset} onChange={(preset) => set({ preset })} />
      <DetailField label="Location">
        <Input value={state.location} onChange={(e) => set({ location: e.target.value })} />
      </DetailField>
      <DetailActions canSave={isValid} onSave={saveForm} onDelete={deleteEvent} />
    </div>
  );
}
