// The notes' small data layer shared by the screens: the live list of note
// records, the factory of a new note, and the plain-text copy of each body.
//
// A note's record (title, area, pin, times) is synced like every other
// record; its body is the shared document of the note; `body_text` is a third
// thing: a local plain-text copy of the body that this device writes while the
// note is open in an editor, never synced and never touching `updated_at`.
// The first non-blank line of that copy is the note's snippet in lists.
//
// Writing `body_text` is announced as a change of `notes` in every window, a
// few times a minute while someone types. So nothing that follows `notes`
// reads whole bodies: the note list reads the record's columns only, and the
// snippets read a short head of each copy, which always holds the first
// non-blank line (blank lines are never stored, and a snippet is one line).
// The copy is written by the open note's page (body-text.ts), which alone
// needs the shared documents' code: lists of notes load without it.
import type { DatabaseAdapter } from '../data/adapter';
import { recordsFromRows, useLiveQuery } from '../data/live-query';
import { localSource, noteFromRow, type Note } from '../data/records';
import { newId } from '../data/ids';

/** How much of each copy the snippets read. */
const snippetHeadLength = 512;

const noteColumns = 'id, created_at, updated_at, deleted_at, source, external_id, area_id, title, pinned';

/** Every note record, deleted ones included, in row order; undefined before the first load. */
export function useNotes(): Note[] | undefined {
  return useLiveQuery({
    tables: ['notes'],
    key: 'notes',
    load: async (db) => recordsFromRows('notes', await db.query(`SELECT ${noteColumns} FROM notes`), noteFromRow),
  });
}

/** The live notes filed under `areaId`, in row order; undefined before the first load. */
export function useAreaNotes(areaId: string): Note[] | undefined {
  return useLiveQuery({
    tables: ['notes'],
    key: `area:${areaId}`,
    load: async (db) =>
      recordsFromRows(
        'notes',
        await db.query(`SELECT ${noteColumns} FROM notes WHERE area_id = ? AND deleted_at IS NULL ORDER BY rowid`, [areaId]),
        noteFromRow,
      ),
  });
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

/** The first line that is not blank, as it stands; "" when there is none. */
export function snippetOf(bodyText: string): string {
  return bodyText.split('\n').find((line) => line.trim() !== '') ?? '';
}

/** Note id → snippet, deleted notes included; undefined before the first load. */
export function useNoteSnippets(): ReadonlyMap<string, string> | undefined {
  return useLiveQuery({
    tables: ['notes'],
    key: 'note-snippets',
    load: async (db) => {
      const rows = await db.query(`SELECT id, substr(body_text, 1, ${snippetHeadLength}) AS head FROM notes`);
      const snippets = new Map<string, string>();
      for (const row of rows) {
        if (typeof row.id === 'string' && typeof row.head === 'string') snippets.set(row.id, snippetOf(row.head));
      }
      return snippets;
    },
  });
}

export function writeBodyText(input: { db: DatabaseAdapter; noteId: string; text: string }): Promise<void> {
  return input.db.exec('UPDATE notes SET body_text = ? WHERE id = ?', [input.text, input.noteId]);
}
