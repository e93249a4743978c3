import * as Y from 'yjs';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { newTask } from '../../data/records';
import { newNote } from '../../editor/note-records';
import { noteDoc, p, text } from '../../editor/testing/note-doc';
import { openTestPlanner, type TestPlanner } from '../testing/planner';
import { exportLocalJson, missingBodiesText } from './local-export';

let planner: TestPlanner;
beforeEach(async () => {
  planner = await openTestPlanner();
});
afterEach(async () => {
  await planner.close();
});

describe('exportLocalJson', () => {
  it('writes every record, deleted ones too, with each stored body as Markdown and the notes without one marked', async () => {
    const main = await planner.openWindow('main');
    const written = newNote({ title: 'Plan', now: 10 });
    const elsewhere = newNote({ title: 'From the phone', now: 11 });
    const emptied = newNote({ title: 'Blank', now: 12 });
    await main.save.notes([written, elsewhere, emptied]);
    await main.save.tasks([{ ...newTask({ title: 'Gone', now: 13 }), deletedAt: 14 }]);
    // The body arrives as two updates, replayed in order.
    const doc = noteDoc(p(text('First *draft*')));
    const first = Y.encodeStateAsUpdate(doc);
    const vector = Y.encodeStateVector(doc);
    doc.getXmlFragment('default').insert(1, [new Y.XmlElement('paragraph')]);
    (doc.getXmlFragment('default').get(1) as Y.XmlElement).insert(0, [new Y.XmlText('Second')]);
    const second = Y.encodeStateAsUpdate(doc, vector);
    const updates: [string, Uint8Array][] = [
      [written.id, first],
      [emptied.id, Y.encodeStateAsUpdate(new Y.Doc())],
      [written.id, second],
    ];
    for (const [noteId, data] of updates) {
      await main.db.exec('INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, 0)', [noteId, data]);
    }

    const backup = await exportLocalJson(main.db, 99);
    const record = JSON.parse(backup.text);
    expect(backup.text.startsWith('{\n  "schemaVersion": 1,\n  "exportedAt": 99,')).toBe(true);
    expect(Object.keys(record)).toEqual(['schemaVersion', 'exportedAt', 'areas', 'events', 'tasks', 'notes', 'links']);
    expect(record.tasks.map((t: { title: string; deletedAt?: number }) => [t.title, t.deletedAt])).toEqual([['Gone', 14]]);
    const notes = Object.fromEntries(record.notes.map((n: { title: string }) => [n.title, n]));
    expect(notes.Plan.markdown).toBe('First \\*draft\\*\n\nSecond\n');
    expect(notes.Blank.markdown).toBe('');
    expect(notes['From the phone']).not.toHaveProperty('markdown');
    expect(notes['From the phone'].bodyNotOnThisDevice).toBe(true);
    expect(notes.Plan).not.toHaveProperty('bodyNotOnThisDevice');
    expect(backup.notesWithoutBody).toBe(1);
  });

  it('counts a body it cannot read as missing instead of failing the backup', async () => {
    const main = await planner.openWindow('main');
    const note = newNote({ title: 'Broken', now: 10 });
    await main.save.notes([note]);
    await main.db.exec('INSERT INTO note_updates (note_id, data, created_at) VALUES (?, ?, 0)', [note.id, new Uint8Array([255, 255, 255])]);
    const backup = await exportLocalJson(main.db, 1);
    expect(JSON.parse(backup.text).notes[0].bodyNotOnThisDevice).toBe(true);
    expect(backup.notesWithoutBody).toBe(1);
  });

  it('tells how many notes lack their text', () => {
    expect(missingBodiesText(1)).toBe('1 note has no text on this device and was exported without it.');
    expect(missingBodiesText(3)).toBe('3 notes have no text on this device and were exported without it.');
  });
});
