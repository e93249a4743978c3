// The interface's start-up in the real desktop program (started by
// tests/e2e/app-desktop.sh, which runs this twice: `migrates` on a fresh data
// folder, then `refuses-newer` after it marked the database as written by a
// newer build): the main window marks itself as the desktop shell, opens the
// database through the host's bridge and migrates it; a database written by
// a newer build is refused on the failure screen and left as it was.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import { check, host, inMain, pass, waitInMain, waitUntil } from './driver.mts';

const tables = 'areas,events,links,note_updates,notes,outbox,sync_state,tasks';

function findDatabase(folder: string): string | undefined {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const found = entry.isDirectory()
      ? findDatabase(path.join(folder, entry.name))
      : entry.name === 'quillory.sqlite3'
        ? path.join(folder, entry.name)
        : undefined;
    if (found) return found;
  }
  return undefined;
}
/** "<user_version> <tables>" of the program's database file, read without writing. */
function databaseState(): string {
  const file = findDatabase(host.data);
  if (!file) return 'no database file in the data folder';
  const db = new Database(file, { readonly: true, fileMustExist: true });
  try {
    const names = (db.prepare('SELECT name FROM sqlite_master WHERE type = ? ORDER BY name').all('table') as { name: string }[])
      .map((t) => t.name)
      .filter((name) => !name.startsWith('sqlite_'));
    return `${String(db.pragma('user_version', { simple: true }))} ${names.join(',')}`;
  } finally {
    db.close();
  }
}
const readState = () => {
  try {
    return databaseState();
  } catch (failure) {
    return String(failure);
  }
};

const phase = process.argv[2];
if (phase === 'migrates') {
  await waitInMain('the main window finishes starting', "const r = document.getElementById('root'); return !!r && r.childElementCount > 0");
  const marks = await inMain("return document.documentElement.dataset.shell + '/' + document.documentElement.dataset.os");
  check(marks === 'desktop/other', `the page is not marked as the desktop shell: ${String(marks)}`);
  // The first screen paints before the database opens: wait for the migration itself.
  await waitUntil('the database is migrated', () => readState() === `4 ${tables}`).catch((failure: Error) => {
    throw new Error(`${failure.message}; the database after start-up: ${readState()}`);
  });
  check(
    (await inMain("return !!document.querySelector('.startup-failure')")) === false,
    `start-up showed its failure screen: ${String(await inMain("return document.getElementById('root').textContent"))}`,
  );
  pass('start-up migrates the database in the real window');
} else if (phase === 'refuses-newer') {
  await waitInMain('the main window shows the failure screen', "return !!document.querySelector('.startup-failure')");
  const text = String(await inMain("return document.getElementById('root').textContent"));
  check(
    /Could not open the local database.*newer version of Quillory.*Restart the app\./s.test(text),
    `a newer database did not show the failure screen: ${text}`,
  );
  const state = readState();
  check(state === `9 ${tables}`, `the newer database was changed: ${state}`);
  pass('a database of a newer build is refused and left as it was');
} else {
  throw new Error(`usage: app.mts migrates|refuses-newer (not ${String(phase)})`);
}
