// "New note": the note is made, saved and opened, and the keyboard belongs to
// it from the click on.
//
// Between the click and the note's page being drawn (the save, the page's
// code, the note's document) keys would reach the button or the page's key
// bindings: "c" opens quick add, a "g" starts a jump, Enter clicks "New note"
// again and makes a second note. So the click moves the focus at once into a
// field that stands in for the note until its page shows. Whatever is typed
// there is handed to the page: the text before the first line break is the
// title, each line after it a paragraph of the body (Enter in the title moves
// on to the body, as on the page itself), and the caret goes where it stood.
import { newNote } from '../../editor/note-records';
import { reportBackgroundError } from '../../platform/errors';
import { navigate } from '../../platform/navigation';
import type { SaveApi } from '../../sync/save';

/** What was typed into a new note before its page was drawn. */
export interface TypedAhead {
  title: string;
  /** One text per paragraph of the body; absent when Enter was never pressed. */
  body?: string[];
  /** The caret's offset in the title; absent when the caret stood at the end of the body. */
  titleCaret?: number;
  /** Whether the stand-in field still had the focus, which the page then takes. */
  hasFocus: boolean;
}

let waiting: { noteId: string; field: HTMLTextAreaElement } | undefined;

function dropField(): void {
  waiting?.field.remove();
  waiting = undefined;
}

/** Puts the focus in a field that holds the new note's typing until its page takes it. */
function holdTyping(noteId: string): void {
  dropField();
  const field = document.createElement('textarea');
  field.className = 'note-typing-ahead';
  field.setAttribute('aria-label', 'Note title');
  field.spellcheck = false;
  document.body.append(field);
  field.focus();
  waiting = { noteId, field };
}

/** Makes a new empty note (filed under an area, when given), saves it and opens it, its title taking the keys at once. */
export function startNewNote(save: SaveApi, areaId?: string): void {
  const note = newNote({ title: '', ...(areaId !== undefined ? { areaId } : {}), now: Date.now() });
  holdTyping(note.id);
  save.notes([note]).then(
    () => navigate(`/notes/${note.id}`),
    (failure: unknown) => {
      if (waiting?.noteId === note.id) dropField();
      reportBackgroundError(failure);
    },
  );
}

/** The typing held for the note, once: the stand-in field is gone afterwards. */
export function takeTypedAhead(noteId: string): TypedAhead | undefined {
  if (waiting?.noteId !== noteId) return undefined;
  const { field } = waiting;
  const hasFocus = document.activeElement === field;
  const caret = field.selectionEnd;
  dropField();
  const [title = '', ...body] = field.value.split('\n');
  if (body.length === 0) return { title, titleCaret: Math.min(caret, title.length), hasFocus };
  return { title, body, ...(caret <= title.length ? { titleCaret: caret } : {}), hasFocus };
}
