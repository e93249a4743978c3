#!/usr/bin/env bash
# Note windows in the real program: open, open again focuses the same window,
# the identifier rule, and closing: the interface first writes what it holds
# (the flush handshake), then the window goes and its database connection closes.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/host/lib.sh

# Each open connection holds its own handle on the write-ahead log (the main
# file's handles may be kept for reuse while other connections hold locks).
db_handles() { find "/proc/$HOST_PID/fd" -lname "$HOST_DATA/quillory.sqlite3-wal" 2>/dev/null | wc -l; }
note_count() { host_windows | node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8")).filter((w) => w.label === process.argv[1]).length)' -- "$1"; }
note_closed() { [ "$(note_count "$1")" = 0 ]; }
handles_back_to() { [ "$(db_handles)" -le "$1" ]; }

host_start
host_load_quick_add

# --- open, then open again
for w in main quick-add; do host_invoke $w "'db_query', {sql: 'SELECT 1 AS one', params: []}" >/dev/null; done
# Both interfaces have opened and migrated their databases once they show a page.
host_wait main "return document.body.innerText.includes('Sign in')" >/dev/null || fail "main interface did not start"
host_wait quick-add "return document.body.innerText.includes('Sign in from the main Quillory window.')" >/dev/null ||
  fail "quick-add interface did not start"
before=$(db_handles)  # main and quick-add hold their connections
[ "$(host_invoke main "'open_note_window', {noteId: 'n-1'}")" = null ] || fail "open_note_window"
host_wait note-n-1 "return !!window.__QUILLORY_HOST__ && document.readyState === 'complete'" >/dev/null || fail "note page did not load"
[ "$(host_eval note-n-1 'return location.pathname')" = '"/window/notes/n-1"' ] || fail "note window route"
[ "$(host_eval note-n-1 'return window.__QUILLORY_HOST__.label')" = '"note-n-1"' ] || fail "note window label"
host_invoke note-n-1 "'db_query', {sql: 'SELECT 1 AS one', params: []}" >/dev/null
with_note=$(db_handles)
[ "$with_note" -gt "$before" ] || fail "the note window's first query opened no connection ($before -> $with_note)"

host_invoke main "'plugin:window|set_focus'" >/dev/null
host_wait_window main active true || fail "the main window did not take the focus"
[ "$(host_invoke main "'open_note_window', {noteId: 'n-1'}")" = null ] || fail "open again"
host_wait_window note-n-1 active true || fail "open again did not focus the note window"
[ "$(note_count note-n-1)" = 1 ] || fail "open again made a second window"
pass "a note opens in its own window; asking again focuses that one window"

# --- identifiers
[ "$(host_invoke main "'open_note_window', {noteId: 'bad id'}")" = '"error: invalid note id"' ] || fail "invalid id text"
[ "$(host_invoke main "'open_note_window', {noteId: ''}")" = '"error: invalid note id"' ] || fail "empty id"
[ "$(host_invoke main "'open_note_window', {noteId: 5}")" = '"error: invalid args `noteId` for command `open_note_window`: invalid type: integer `5`, expected a string"' ] ||
  fail "argument error: $(host_invoke main "'open_note_window', {noteId: 5}")"
pass "invalid note ids are refused with \"invalid note id\""

# --- closing: the interface writes what it holds and answers, then the window
# and its connection go. The main window hears every window's answer.
host_wait note-n-1 "return document.body.innerText.includes('Sign in from the main Quillory window.')" >/dev/null ||
  fail "the note window's interface did not start"
host_eval main "window.__flushed = [];
  await window.__QUILLORY_HOST__.listen('quillory://flush-done', (p) => window.__flushed.push(p.label)); return true" >/dev/null
# The page hears flush requests once its listener is in place, a moment after
# its first text shows: ask it until it answers, then forget those answers.
host_wait main "if (!window.__flushed.includes('note-n-1')) {
    await window.__QUILLORY_HOST__.emit('quillory://flush-request', {labels: ['note-n-1']});
    await new Promise((r) => setTimeout(r, 200));
  }
  return window.__flushed.includes('note-n-1')" >/dev/null || fail "the note window never answered a flush request"
host_eval main "window.__flushed = []; return true" >/dev/null
host_close Note
host_wait main "return window.__flushed.includes('note-n-1')" >/dev/null ||
  fail "the interface did not answer the flush request: $(host_eval main "return window.__flushed")"
wait_until 10 "the note window n-1 closes" note_closed note-n-1 || fail "the note window did not close"
# Only the closing window was asked, and it answered once.
[ "$(host_eval main "return window.__flushed")" = '["note-n-1"]' ] ||
  fail "flush answers other than the note window's one: $(host_eval main "return window.__flushed")"
wait_until 10 "the closed window's connection is dropped" handles_back_to "$before" || true
[ "$(db_handles)" -le "$before" ] || fail "the closed window's connection stayed open ($before, $with_note -> $(db_handles))"
pass "closing a note window waits for its interface to answer, then drops its connection"

# --- a page that does not answer (its script is busy) holds the close up for
# about two seconds only
[ "$(host_invoke main "'open_note_window', {noteId: 'n-2'}")" = null ] || fail "open n-2"
host_wait note-n-2 "return !!window.__QUILLORY_HOST__ && document.readyState === 'complete'" >/dev/null || fail "n-2 page"
# The page keeps its script thread for 12 s, starting just after it answered.
host_eval note-n-2 "setTimeout(() => { const end = Date.now() + 12000; while (Date.now() < end); }, 50); return true" >/dev/null
# It is busy once it stops answering: a question that gets no answer in 3 s.
busy=false
for _ in $(seq 20); do
  if ! QUILLORY_AUTOMATION_SOCKET=$HOST_SOCKET timeout 3 node tests/host/host.mjs eval note-n-2 'return 1' >/dev/null 2>&1; then
    busy=true
    break
  fi
done
[ "$busy" = true ] || fail "the n-2 page never became busy"
t0=$(date +%s%N)
host_close Note
wait_until 10 "the note window n-2 closes" note_closed note-n-2 || true
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
[ "$(note_count note-n-2)" = 0 ] || fail "a silent page kept its window"
[ "$(host_eval main "return window.__flushed.includes('note-n-2')")" = false ] || fail "the busy page answered the flush request"
# A lower bound only: a slow machine can make the wait longer, never shorter.
[ "$ms" -ge 1500 ] || fail "closed after $ms ms without waiting for the page"
[ "$(host_invoke main "'open_note_window', {noteId: 'n-1'}")" = null ] || fail "reopen"
host_wait note-n-1 "return !!window.__QUILLORY_HOST__" >/dev/null || fail "reopened note page"
pass "a silent page's window closes after the time limit (${ms} ms); a closed note opens again"
