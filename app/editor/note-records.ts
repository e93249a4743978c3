// The notes' small data layer shared by the screens: the live list of note
// records and the factory of a new note.
import { useTableRows } from '../data/live-query';
import { localSource, noteFromRow, type Note } from '../data/records';
import { newId } from '../time/ids';

/** Every note record, deleted ones included, in row order; undefined before the first load. */
export function useNotes(): Note[] | undefined {
  return useTableRows('notes', noteFromRow);
}

/** A new note, not yet saved: callers save it through the save interface's `notes`. */
export function newNote(input: { title: string; areaId?: string; now: number }): Note {
  return {
    id: newId(),
    ...(input.areaId !== undefined ? { areaId: input.areaId } : {}),
    title: input.title,
    isPinned: false,
    createdAt: input.now,
    updatedAt: input.now,
    source: localSource,
  };
}
