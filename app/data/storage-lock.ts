// Whether the database worker's failure to open the storage means that a page
// going away still holds its file handles. The tab holds the database's Web
// Lock before it starts a worker, so no other live page can be using the
// storage: handles still held belong to a page that is closing (its worker
// lets go of them a moment after the page has gone), and the open is tried
// again. While a handle is held, SQLite's pool of handles fails to take it
// (the browser's NoModificationAllowedError or InvalidStateError). An open
// that fails with SQLITE_CANTOPEN is tried again too: it was seen when a page
// was left during its own open, as a quick click on a sign-in button does, and
// the next page opened the database at once (there the pool had been left
// short of files, which the worker now makes up: sqlite-worker.ts).
export function isStorageLockFailure(failure: unknown): boolean {
  if (typeof failure !== 'object' || failure === null) return false;
  const { name, message } = failure as { name?: unknown; message?: unknown };
  if (name === 'NoModificationAllowedError' || name === 'InvalidStateError') return true;
  return typeof message === 'string' && /access handle|createSyncAccessHandle|SQLITE_CANTOPEN/i.test(message);
}
