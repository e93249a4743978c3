import { describe, expect, it } from 'vitest';
import { newNote } from '../../editor/note-records';
import { notesInListOrder } from './notes-page';

describe('notesInListOrder', () => {
  it('lists live notes, the most recently changed first', () => {
    const old = newNote({ title: 'Old', now: 1 });
    const renamed = { ...newNote({ title: 'Renamed', now: 2 }), updatedAt: 9 };
    const fresh = newNote({ title: 'Fresh', now: 5 });
    const trashed = { ...newNote({ title: 'Trashed', now: 20 }), deletedAt: 20 };
    expect(notesInListOrder([old, renamed, fresh, trashed]).map((note) => note.title)).toEqual(['Renamed', 'Fresh', 'Old']);
  });
});
