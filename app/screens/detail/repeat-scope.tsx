// Changing or deleting an occurrence of a repeating event: find the series,
// ask which occurrences the change applies to, compute the rows (pure, in
// time/occurrence-edits.ts) and save them in one call.
//
// The question is a small store: asking makes it pending and returns a
// promise that the dialog's answer settles. One question is pending at a
// time; asking again first cancels the one that was waiting, so no caller is
// left hanging.
import { offerUndoDelete } from '../rows/undo-delete';
import { useState, type ReactNode } from 'react';
import type { Event } from '../../data/records';
import type { Occurrence } from '../../time/expand';
import { deleteOccurrence, editOccurrence, editScopeLabels, type EditScope, type EventPatch } from '../../time/occurrence-edits';
import { Button } from '../../ui/button';
import { Dialog } from '../../ui/dialog';
import { RadioGroup } from '../../ui/radio-group';
import type { SaveApi } from '../../sync/save';
import { createStore, useStore } from '../../platform/store';

type ScopeAction = 'edit' | 'delete';
type ScopeFlowResult = 'missing' | 'cancelled' | 'saved';

interface ScopeQuestion {
  action?: ScopeAction;
  resolve?: (scope: EditScope | undefined) => void;
  /** Tells one question from the next, so each dialog starts afresh. */
  id?: number;
}

export const scopeQuestionStore = createStore<ScopeQuestion>({});

let questions = 0;

export function askRepeatScope(action: ScopeAction): Promise<EditScope | undefined> {
  answerRepeatScope(undefined);
  return new Promise((resolve) => scopeQuestionStore.set({ action, resolve, id: ++questions }));
}

export function answerRepeatScope(scope: EditScope | undefined): void {
  const { resolve } = scopeQuestionStore.get();
  // Cleared first: whatever the resolved caller does next sees no question.
  scopeQuestionStore.set({ action: undefined, resolve: undefined, id: undefined });
  resolve?.(scope);
}

const selectAction = (question: ScopeQuestion) => question.action;

function usePendingScopeQuestion(): ScopeAction | undefined {
  return useStore(scopeQuestionStore, selectAction);
}

/** A series without a rule has one occurrence: nothing to ask. */
function chooseScope(series: Event, action: ScopeAction): Promise<EditScope | undefined> {
  if (series.recurrence === undefined) return Promise.resolve('all');
  return askRepeatScope(action);
}

function findSeries(events: readonly Event[], occurrence: Occurrence): Event | undefined {
  return events.find((event) => event.id === occurrence.seriesId);
}

function exceptionRows(events: readonly Event[]): Event[] {
  return events.filter((event) => event.seriesId !== undefined);
}

/** Finds the series, asks (when it repeats), computes the rows of the answer and saves them in one call. */
async function runScopeFlow(
  input: { events: readonly Event[]; occurrence: Occurrence; save: SaveApi },
  action: ScopeAction,
  rowsFor: (series: Event, exceptions: Event[], scope: EditScope, now: number) => Event[],
): Promise<ScopeFlowResult> {
  const series = findSeries(input.events, input.occurrence);
  if (!series) return 'missing';
  const scope = await chooseScope(series, action);
  if (scope === undefined) return 'cancelled';
  const rows = rowsFor(series, exceptionRows(input.events), scope, Date.now());
  // Each stored row is written over the copy it was computed from, so only
  // what the edit changed is saved.
  const copies = new Map(input.events.map((event) => [event.id, event]));
  await input.save.events(
    rows,
    rows.map((row) => copies.get(row.id)),
  );
  if (action === 'delete') {
    const written = new Set(rows.map((row) => row.id));
    offerUndoDelete({
      message: 'Event deleted',
      written: rows,
      before: input.events.filter((event) => written.has(event.id)),
      write: (undo, bases) => input.save.events(undo, bases),
    });
  }
  return 'saved';
}

export function saveOccurrenceEdit(input: {
  events: readonly Event[];
  occurrence: Occurrence;
  patch: EventPatch;
  save: SaveApi;
}): Promise<ScopeFlowResult> {
  const { recurrenceId } = input.occurrence;
  return runScopeFlow(input, 'edit', (series, exceptions, scope, now) =>
    editOccurrence({ series, exceptions, recurrenceId, scope, patch: input.patch, now }),
  );
}

export function deleteOccurrenceWithScope(input: {
  events: readonly Event[];
  occurrence: Occurrence;
  save: SaveApi;
}): Promise<ScopeFlowResult> {
  const { recurrenceId } = input.occurrence;
  return runScopeFlow(input, 'delete', (series, exceptions, scope, now) =>
    deleteOccurrence({ series, exceptions, recurrenceId, scope, now }),
  );
}

const scopeOrder: readonly EditScope[] = ['this', 'following', 'all'];

function RepeatScopeDialog(props: { action: ScopeAction }): ReactNode {
  const [scope, setScope] = useState<EditScope>('this');
  const isDelete = props.action === 'delete';
  return (
    <Dialog
      isOpen
      onOpenChange={(open) => {
        if (!open) answerRepeatScope(undefined);
      }}
      title={isDelete ? 'Delete repeating event' : 'Edit repeating event'}
      footer={
        <>
          <Button onClick={() => answerRepeatScope(undefined)}>Cancel</Button>
          <Button variant={isDelete ? 'danger' : 'primary'} onClick={() => answerRepeatScope(scope)}>
            {isDelete ? 'Delete' : 'Save'}
          </Button>
        </>
      }
    >
      <RadioGroup
        className="scope-options"
        optionClassName="scope-option"
        label="Apply to"
        value={scope}
        options={scopeOrder.map((option) => ({ value: option, label: editScopeLabels[option] }))}
        onChange={setScope}
      />
    </Dialog>
  );
}

/** Shows the question while one is pending; each question starts at "This event". */
const selectId = (question: ScopeQuestion) => question.id;

export function RepeatScopeDialogHost(): ReactNode {
  const action = usePendingScopeQuestion();
  const id = useStore(scopeQuestionStore, selectId);
  if (action === undefined) return null;
  return <RepeatScopeDialog key={id} action={action} />;
}
