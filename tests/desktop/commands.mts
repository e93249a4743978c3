// The command path through the real bridge (started by
// tests/e2e/host-commands.sh, the quick-add window's page loaded): arguments
// of any size arrive whole (a 32 MB one travels in parts, a surrogate pair
// across a part's edge included) while another window's calls go on;
// arguments the JSON reader refuses answer "invalid JSON arguments"; answers
// given at once or after a slow statement reach their own calls; the app
// commands and emit_to answer.
import { attempt, check, inMain, inWindow, pass, waitInWindow } from './driver.mts';

const same = (got: unknown, want: unknown) => JSON.stringify(got) === JSON.stringify(want);

await waitInWindow('quick-add', 'the quick-add window loads', 'return !!window.__QUILLORY_HOST__');

// ------------------------------------------------------------------ a 32 MB argument
// 32 MB of text with an emoji whose two UTF-16 halves stand on either side of
// the edge of the arguments' first part (512 Ki characters of their JSON
// text); the main window keeps calling meanwhile.
await inMain(`window.__going = true; window.__calls = 0; (async () => { while (window.__going) {
  await window.__QUILLORY_HOST__.invoke('db_query', {sql: 'SELECT 1 AS one', params: []}); window.__calls++; } })(); return true`);
const big = await inWindow(
  'quick-add',
  `const host = window.__QUILLORY_HOST__, part = 512 * 1024;
  const sql = 'SELECT length(?) AS n, substr(?, ?, 1) = ? AS kept';
  const at = part - 1 - ('{"sql":' + JSON.stringify(sql) + ',"params":["').length;
  const big = 'x'.repeat(at) + '\\u{1F600}' + 'y'.repeat(32 * 1024 * 1024);
  const rows = await host.invoke('db_query', {sql, params: [big, big, at + 1, '\\u{1F600}']});
  return [rows[0].n === big.length - 1, rows[0].kept]`,
);
check(same(big, [true, 1]), `a 32 MB argument: ${JSON.stringify(big)}`);
check((await inMain('window.__going = false; return window.__calls > 0')) === true, "the main window's calls stopped");
pass("a 32 MB argument arrives whole, a surrogate pair across a part's edge included");

// ------------------------------------------------------------------ quick and slow answers
// Answers that come back while the host still waits for them, and those that
// outlast the wait (a slow statement) and go through the main loop, each
// reach their own call; many calls in flight at once included.
const answers = await inMain(`const host = window.__QUILLORY_HOST__;
  const one = (i) => host.invoke('db_query', {sql: 'SELECT ? AS i', params: [i]}).then((rows) => rows[0].i);
  const slowSql = 'WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 300000) SELECT count(*) AS n FROM c';
  const slow = () => host.invoke('db_query', {sql: slowSql, params: []}).then((rows) => rows[0].n);
  const inOrder = [await one(1), await slow(), await one(2), await one(3), await slow(), await one(4)];
  const flying = [slow(), ...Array.from({length: 40}, (_, i) => one(i)), host.invoke('plugin:app|name')];
  const all = await Promise.all(flying);
  return [inOrder, all[0], all.slice(1, 41).every((v, i) => v === i), all[41]]`);
check(
  same(answers, [[1, 300000, 2, 3, 300000, 4], 300000, true, 'Quillory']),
  `answers of quick and slow calls: ${JSON.stringify(answers)}`,
);
pass('quick and slow calls, awaited one by one or many at once, each get their own answer');

// ------------------------------------------------------------------ arguments the JSON reader refuses
const loneSurrogate = await attempt('main', 'db_query', { sql: 'SELECT ?', params: ['\uD800 lone'] });
check(
  String(loneSurrogate).startsWith('error: invalid JSON arguments for command `db_query`: '),
  `a lone surrogate: ${JSON.stringify(loneSurrogate)}`,
);
pass('arguments the JSON reader refuses answer invalid JSON arguments');

// ------------------------------------------------------------------ the app commands and events
check((await attempt('main', 'plugin:app|name')) === 'Quillory', 'app name');
check((await attempt('main', 'plugin:app|version')) === '0.1.0', 'app version');
check((await attempt('quick-add', 'plugin:app|identifier')) === 'ai.fenwater.quillory', 'app identifier');
for (const label of ['quick-add', 'main'])
  await inWindow(label, "window.__got = []; await window.__QUILLORY_HOST__.listen('test://to', (p) => window.__got.push(p)); return true");
await attempt('main', 'plugin:event|emit_to', { target: 'quick-add', event: 'test://to', payload: { n: 1 } });
await waitInWindow('quick-add', 'emit_to reaches its window', 'return window.__got.length === 1');
await attempt('main', 'plugin:event|emit', { event: 'test://to', payload: { n: 2 } });
await waitInWindow('main', 'emit reaches the main window', 'return window.__got.length === 1');
const got = await inMain('return window.__got');
check(same(got, [{ n: 2 }]), `emit_to reached another window: ${JSON.stringify(got)}`);
pass('plugin:app name, version and identifier answer; emit_to reaches only its window');
