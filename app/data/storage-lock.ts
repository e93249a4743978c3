// Whether the database worker's failure to open the storage means that a page
// going away still holds its file handles. The tab holds the database's Web
// Lock before it starts a worker, so no other live page can be using the
// storage: handles still held belong to a page that is closing (its worker
// lets go of them a moment after the page has gone), and the open is tried
// again. While a handle is held, SQLite's pool of handles either fails to take
// it (the browser's NoModificationAllowedError or InvalidStateError) or, when
// it took the others, cannot open the database file (SQLITE_CANTOPEN): seen
// when a page was left during its own open, as a quick click on a sign-in
// button does, and the next page opened the database at once.
export function isStorageLockFailure(failure: unknown): boolean {
  if (typeof failure !== 'object' || failure === null) return false;
  const { name, message } = failure as { name?: unknown; message?: unknown };
  if (name === 'NoModificationAllowedError' || name === 'InvalidStateError') return true;
  return typeof message === 'string' && /access handle|createSyncAccessHandle|SQLITE_CANTOPEN/i.test(message);
}
