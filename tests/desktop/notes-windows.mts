// Note windows in the real program (started signed out by
// tests/e2e/hostsvc-notes.sh): open, open again focuses the same window, the
// identifier rule, and closing: the interface first writes what it holds (the
// flush handshake), then the window goes and its database connection closes.
import { readdirSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { evalIn } from '../host/host.mjs';
import { scaled } from '../support/wait';
import {
  attempt,
  check,
  closeWindow,
  host,
  hostWindows,
  inMain,
  inWindow,
  invoke,
  pass,
  waitInMain,
  waitInWindow,
  waitUntil,
  waitWindowField,
} from './driver.mts';

// Each open connection holds its own handle on the write-ahead log (the main
// file's handles may be kept for reuse while other connections hold locks).
function dbHandles(): number {
  const wal = path.join(host.data, 'quillory.sqlite3-wal');
  const fds = `/proc/${host.pid}/fd`;
  return readdirSync(fds).filter((fd) => {
    try {
      return readlinkSync(path.join(fds, fd)) === wal;
    } catch {
      return false;
    }
  }).length;
}
// How long the host waits for a window's answer to a flush request (kFlushTimeout in src/hostsvc/window_flush.h).
const flushLimitMs = 10_000;
const noteCount = async (label: string) => (await hostWindows()).filter((w) => w.label === label).length;
const flushed = async () => JSON.stringify(await inMain('return window.__flushed'));

// ------------------------------------------------------------------ open, then open again
for (const label of ['main', 'quick-add']) await invoke(label, 'db_query', { sql: 'SELECT 1 AS one', params: [] });
// Both interfaces have opened and migrated their databases once they show a page.
await waitInMain('the main interface starts', "return document.body.innerText.includes('Sign in')");
await waitInWindow(
  'quick-add',
  'the quick-add interface starts',
  "return document.body.innerText.includes('Sign in from the main Quillory window.')",
);
const before = dbHandles(); // main and quick-add hold their connections
check((await invoke('main', 'open_note_window', { noteId: 'n-1' })) === null, 'open_note_window');
await waitInWindow('note-n-1', 'the note page loads', "return !!window.__QUILLORY_HOST__ && document.readyState === 'complete'");
check((await inWindow('note-n-1', 'return location.pathname')) === '/window/notes/n-1', 'note window route');
check((await inWindow('note-n-1', 'return window.__QUILLORY_HOST__.label')) === 'note-n-1', 'note window label');
await invoke('note-n-1', 'db_query', { sql: 'SELECT 1 AS one', params: [] });
const withNote = dbHandles();
check(withNote > before, `the note window's first query opened no connection (${before} -> ${withNote})`);

await invoke('main', 'plugin:window|set_focus');
await waitWindowField('main', 'active', 'true');
check((await invoke('main', 'open_note_window', { noteId: 'n-1' })) === null, 'open again');
await waitWindowField('note-n-1', 'active', 'true');
check((await noteCount('note-n-1')) === 1, 'open again made a second window');
pass('a note opens in its own window; asking again focuses that one window');

// ------------------------------------------------------------------ identifiers
const refusals: [unknown, string][] = [
  ['bad id', 'error: invalid note id'],
  ['', 'error: invalid note id'],
  [5, 'error: invalid args `noteId` for command `open_note_window`: invalid type: integer `5`, expected a string'],
];
for (const [noteId, expected] of refusals) {
  const answer = await attempt('main', 'open_note_window', { noteId });
  check(answer === expected, `open_note_window(${JSON.stringify(noteId)}) answered ${JSON.stringify(answer)}`);
}
pass('invalid note ids are refused with "invalid note id"');

// ------------------------------------------------------------------ closing: the interface writes what it holds and answers, then the window and its connection go
// The main window hears every window's answer.
await waitInWindow(
  'note-n-1',
  "the note window's interface starts",
  "return document.body.innerText.includes('Sign in from the main Quillory window.')",
);
await inMain(
  "window.__flushed = []; await window.__QUILLORY_HOST__.listen('quillory://flush-done', (p) => window.__flushed.push(p.label)); return true",
);
// The page hears flush requests once its listener is in place, a moment after
// its first text shows: ask it until it answers, then forget those answers.
await waitInMain(
  'the note window answers a flush request',
  `if (!window.__flushed.includes('note-n-1')) {
    await window.__QUILLORY_HOST__.emit('quillory://flush-request', {labels: ['note-n-1']});
    await new Promise((r) => setTimeout(r, 200));
  }
  return window.__flushed.includes('note-n-1')`,
);
await inMain('window.__flushed = []; return true');
await closeWindow('Note');
await waitInMain('the interface answers the flush request of the closing window', "return window.__flushed.includes('note-n-1')");
await waitWindowField('note-n-1', 'visible', 'missing', 10);
// Only the closing window was asked, and it answered once.
check((await flushed()) === '["note-n-1"]', `flush answers other than the note window's one: ${await flushed()}`);
await waitUntil("the closed window's connection is dropped", () => dbHandles() <= before, 10_000).catch(() => undefined);
check(dbHandles() <= before, `the closed window's connection stayed open (${before}, ${withNote} -> ${dbHandles()})`);
pass('closing a note window waits for its interface to answer, then drops its connection');

// ------------------------------------------------------------------ a page that does not answer (its script is busy) holds the close up for the time limit only (ten seconds)
check((await invoke('main', 'open_note_window', { noteId: 'n-2' })) === null, 'open n-2');
await waitInWindow('note-n-2', 'the n-2 page loads', "return !!window.__QUILLORY_HOST__ && document.readyState === 'complete'");
// The page keeps its script thread past the host's time limit, starting just after it answered.
const busyMs = flushLimitMs + scaled(8_000);
await inWindow('note-n-2', `setTimeout(() => { const end = Date.now() + ${busyMs}; while (Date.now() < end); }, 50); return true`);
// It is busy once it stops answering: a question that gets no answer in 3 s.
const unanswered = () =>
  Promise.race([
    evalIn('note-n-2', 'return 1').then(
      () => false,
      () => true,
    ),
    new Promise<boolean>((resolve) => setTimeout(() => resolve(true), 3000)),
  ]);
let busy = false;
const busyBy = Date.now() + scaled(10_000);
while (!busy && Date.now() < busyBy) busy = await unanswered();
check(busy, 'the n-2 page never became busy');
const t0 = Date.now();
await closeWindow('Note');
await waitWindowField('note-n-2', 'visible', 'missing', flushLimitMs / 1000 + 10).catch(() => undefined);
const ms = Date.now() - t0;
check((await noteCount('note-n-2')) === 0, 'a silent page kept its window');
check((await inMain("return window.__flushed.includes('note-n-2')")) === false, 'the busy page answered the flush request');
// A lower bound only: a slow machine can make the wait longer, never shorter.
check(ms >= flushLimitMs - 500, `closed after ${ms} ms without waiting for the page`);
check((await invoke('main', 'open_note_window', { noteId: 'n-1' })) === null, 'reopen');
await waitInWindow('note-n-1', 'the reopened note page loads', 'return !!window.__QUILLORY_HOST__');
pass(`a silent page's window closes after the time limit (${ms} ms); a closed note opens again`);
