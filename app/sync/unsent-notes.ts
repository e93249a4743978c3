// The marks of notes whose local edits the service has not confirmed yet:
// one row per note in `sync_state`, keyed by this prefix and the note id (the
// note store in notes.ts writes and clears them). Kept apart from the note
// store, so that what only reads or sets the marks (a sync reset, the count
// shown before signing out) loads without the shared documents' code.

/** Key prefix of the unsent-note marks in `sync_state`, followed by the note id. */
export const unsentNotePrefix = 'note_unsent:';
