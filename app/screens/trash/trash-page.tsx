// The trash: what was deleted in the last 30 days, most recent first, each
// with the days it has left and "Restore".

import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import { useEvents, useTasks } from '../../data/live-query';
import type { Event } from '../../data/records';
import { useNotes } from '../../editor/note-records';
import { useAllAreas } from '../areas/areas';
import { PageHeader } from '../../ui/page-header';
import { useSave, type SaveApi } from '../../sync/save';
import { Button } from '../../ui/button';
import { useNow } from '../format/use-now';
import { EmptyLine } from '../rows/rows';
import { VirtualGroups, type VirtualGroup } from '../rows/virtual-groups';
import { daysLeft, restoredEventRows, trashEntries, type TrashEntry } from './trash-entries';
import { reportBackgroundError } from '../../platform/errors';

/** A restore changes nothing but the deletion: every other field keeps what is stored. */
const restoring = (row: { readonly id: string }, now: number) => ({ id: row.id, deletedAt: undefined, updatedAt: now });

/** Restores an event with the exception rows deleted together with it, in one save. */
async function restoreEvent(event: Event, events: readonly Event[], save: SaveApi): Promise<void> {
  const now = Date.now();
  await save.patch.events(restoredEventRows(event, events, now).map((row) => restoring(row, now)));
}

export async function restoreEntry(entry: TrashEntry, events: readonly Event[], save: SaveApi): Promise<void> {
  const { target } = entry;
  const now = Date.now();
  switch (target.kind) {
    case 'Event':
      return restoreEvent(target.record, events, save);
    case 'Task':
      await save.patch.tasks([restoring(target.record, now)]);
      return;
    case 'Note':
      await save.patch.notes([restoring(target.record, now)]);
      return;
    case 'Area':
      await save.patch.areas([restoring(target.record, now)]);
      return;
  }
}

const noRows: never[] = [];
const entryKey = (entry: TrashEntry): string => entry.key;
const rowHeight = 36;

export function TrashPage(): ReactNode {
  const now = useNow();
  const save = useSave();
  const events = useEvents();
  const tasks = useTasks();
  const notes = useNotes();
  const areas = useAllAreas();
  const isLoading = events === undefined || tasks === undefined || notes === undefined || areas === undefined;
  const entries = useMemo(
    () => trashEntries({ events: events ?? noRows, tasks: tasks ?? noRows, notes: notes ?? noRows, areas: areas ?? noRows, now }),
    [events, tasks, notes, areas, now],
  );
  const scrollRef = useRef<HTMLDivElement>(null);
  const groups = useMemo(
    (): VirtualGroup<TrashEntry>[] => [{ key: 'deleted', title: 'Deleted', count: entries.length, items: entries }],
    [entries],
  );
  const renderEntry = useCallback(
    (entry: TrashEntry) => (
      <div className="item-row">
        <span className="trash-kind">{entry.kind}</span>
        <span className="item-row-title">{entry.title}</span>
        <span className="item-row-meta">{daysLeft(entry.deletedAt, now)} days left</span>
        <Button variant="quiet" onClick={() => void restoreEntry(entry, events ?? noRows, save).catch(reportBackgroundError)}>
          Restore
        </Button>
      </div>
    ),
    [now, events, save],
  );

  return (
    <div className="page">
      <PageHeader title="Trash" subtitle="Items are removed after 30 days" />
      <div className="page-scroll" ref={scrollRef}>
        <div className="page-column">
          {!isLoading && entries.length === 0 && <EmptyLine text="Trash is empty." />}
          {!isLoading && entries.length > 0 && (
            <VirtualGroups groups={groups} scrollRef={scrollRef} itemKey={entryKey} renderItem={renderEntry} rowHeight={rowHeight} />
          )}
        </div>
      </div>
    </div>
  );
}
