// The command bridge of the real program against the database file of its
// data folder (run by windows.mts for tests/e2e/host-windows.sh, whose
// database held the table `fixture` with the rows alpha and beta before the
// start): the main window reads and writes the file, the quick-add window
// reads the same file; arguments, grants and unknown commands are refused
// with their texts; events reach the listeners; a message without the page's
// token is refused.
import path from 'node:path';
import Database from 'better-sqlite3';
import { attempt, check, host, inMain, inWindow, invoke, pass, waitInMain, waitInWindow } from './driver.mts';

const same = (got: unknown, want: unknown) => JSON.stringify(got) === JSON.stringify(want);

// ------------------------------------------------------------------ reads and writes
const rows = await attempt('main', 'db_query', { sql: 'SELECT id, name FROM fixture ORDER BY id', params: [] });
check(
  same(rows, [
    { id: 1, name: 'alpha' },
    { id: 2, name: 'beta' },
  ]),
  `db_query rows: ${JSON.stringify(rows)}`,
);
check((await attempt('main', 'db_exec', { sql: 'INSERT INTO fixture VALUES (?, ?)', params: [3, 'gamma'] })) === null, 'db_exec');
const file = new Database(path.join(host.data, 'quillory.sqlite3'), { readonly: true, fileMustExist: true });
try {
  const written = file.prepare('SELECT name FROM fixture WHERE id = 3').get() as { name: string } | undefined;
  check(written?.name === 'gamma', `write not in the file: ${JSON.stringify(written)}`);
} finally {
  file.close();
}
// The hidden quick-add window loads its page on its first use.
for (const op of ['show', 'hide']) await invoke('main', `plugin:window|${op}`, { label: 'quick-add' });
await waitInWindow('quick-add', 'the quick-add window loads', 'return !!window.__QUILLORY_HOST__');
const count = await attempt('quick-add', 'db_query', { sql: 'SELECT count(*) AS n FROM fixture', params: [] });
check(same(count, [{ n: 3 }]), `the quick-add window reads the same file: ${JSON.stringify(count)}`);
const noParams = await attempt('main', 'db_query', { sql: 'SELECT 1' });
check(
  noParams === 'error: invalid args `params` for command `db_query`: command db_query missing required key params',
  `argument error text: ${JSON.stringify(noParams)}`,
);
pass("db_query returns rows of the data folder's database file");

// ------------------------------------------------------------------ grants, unknown commands, events
const refusals: [string, string, string][] = [
  ['main', 'plugin:window|minimize', 'error: Command plugin:window|minimize not allowed by ACL'],
  ['quick-add', 'plugin:global-shortcut|register', 'error: Command plugin:global-shortcut|register not allowed by ACL'],
  ['main', 'no_such_command', 'error: Command no_such_command not found'],
];
for (const [label, command, text] of refusals) {
  const got = await attempt(label, command, {});
  check(got === text, `${command} in ${label}: ${JSON.stringify(got)}`);
}
await inMain(`window.__pings = []; await window.__QUILLORY_HOST__.listen('test://ping', (p) => window.__pings.push(p));
  await window.__QUILLORY_HOST__.emit('test://ping', {n: 1}); return true`);
await waitInMain('the event reaches its listener', 'return window.__pings.length > 0');
const ping = await inMain('return window.__pings[0]');
check(same(ping, { n: 1 }), `event round trip: ${JSON.stringify(ping)}`);
pass('grant refusal answers the ACL text; events reach the listeners');

// ------------------------------------------------------------------ only a page with its token reaches the host
const forged = await inWindow(
  'main',
  `try { const a = JSON.parse(await window.webkit.messageHandlers.quillory.postMessage(
  JSON.stringify(['not-the-token', 'db_query', false]) + '\\n' + JSON.stringify({sql: 'SELECT 1', params: []}))); return a.error } catch (e) { return e.message }`,
);
check(String(forged).includes('not the embedded interface'), `a message without the page's token was answered: ${JSON.stringify(forged)}`);
pass("a message without the page's token is refused");
