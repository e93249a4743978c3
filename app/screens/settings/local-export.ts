// The local backup: everything this device's database holds, deleted records
// included, as one JSON file with each note's body as Markdown. It needs no
// network.
//
// A note's body is replayed from the document updates stored on this device.
// A note whose updates are not here (it was never opened on this device since
// it synced, say) has no body to write: its entry carries
// `"bodyNotOnThisDevice": true` and no `markdown`, instead of an empty text
// that would look complete, and the caller tells the user how many there are.

import * as Y from 'yjs';
import type { DatabaseAdapter } from '../../data/adapter';
import { buildExportRecord, type ExportRecord, type Note } from '../../data/records';
import { noteToMarkdown } from '../../editor/conversions';

export const localExportFileName = 'quillory-local-export.json';
export const localExportType = 'application/json';

const exportedTables = ['areas', 'events', 'tasks', 'notes', 'links'] as const;

/** Markdown of every note whose updates are stored here and can be read. */
async function loadNoteMarkdown(db: DatabaseAdapter): Promise<Map<string, string>> {
  const rows = await db.query('SELECT note_id, data FROM note_updates ORDER BY seq', []);
  const updates = new Map<string, Uint8Array[]>();
  for (const row of rows) {
    const noteId = row.note_id;
    const data = row.data;
    if (typeof noteId !== 'string' || !(data instanceof Uint8Array)) continue;
    let list = updates.get(noteId);
    if (!list) updates.set(noteId, (list = []));
    list.push(data);
  }
  const markdown = new Map<string, string>();
  for (const [noteId, list] of updates) {
    const doc = new Y.Doc();
    try {
      for (const update of list) Y.applyUpdate(doc, update);
      markdown.set(noteId, noteToMarkdown(doc));
    } catch {
      // An update this build cannot read leaves the note without a body here.
    } finally {
      doc.destroy();
    }
  }
  return markdown;
}

type ExportedNote = Note & ({ readonly markdown: string } | { readonly bodyNotOnThisDevice: true });

type LocalExportRecord = Omit<ExportRecord, 'notes'> & { readonly notes: readonly ExportedNote[] };

interface LocalExport {
  /** The file's text: the record as JSON indented by two blanks. */
  readonly text: string;
  /** Notes written without a body because none is stored on this device. */
  readonly notesWithoutBody: number;
}

export async function exportLocalJson(db: DatabaseAdapter, exportedAt: number): Promise<LocalExport> {
  const [areas, events, tasks, notes, links] = await Promise.all(exportedTables.map((table) => db.query(`SELECT * FROM ${table}`, [])));
  const markdown = await loadNoteMarkdown(db);
  const record = buildExportRecord({ rows: { areas, events, tasks, notes, links }, markdownByNoteId: markdown, exportedAt });
  let notesWithoutBody = 0;
  const withBodies: LocalExportRecord = {
    ...record,
    notes: record.notes.map((note): ExportedNote => {
      if (markdown.has(note.id)) return note;
      notesWithoutBody += 1;
      const { markdown: _empty, ...rest } = note;
      return { ...rest, bodyNotOnThisDevice: true };
    }),
  };
  return { text: JSON.stringify(withBodies, null, 2), notesWithoutBody };
}

/** What the user is told after a backup that lacks some bodies. */
export function missingBodiesText(count: number): string {
  return count === 1
    ? '1 note has no text on this device and was exported without it.'
    : `${count} notes have no text on this device and were exported without it.`;
}
