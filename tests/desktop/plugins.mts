// The plugin commands and credential commands through the real program
// (started by tests/e2e/hostsvc-plugins.sh with XDG folders of the run's own,
// gnome-keyring on its bus, a stand-in browser that writes each address it
// is asked to open to $HOST_TMP/opened.txt, and the quick-add window's page
// loaded): credentials against the Secret Service (the secret never reaches
// the log), launch at login, the URL opener's scope, window focus events
// and window operations.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { attempt, check, host, inMain, pass, waitInMain, waitInWindow, waitUntil, windowField } from './driver.mts';

const run = promisify(execFile);
const expectAnswer = async (label: string, command: string, args: unknown, want: unknown, what: string) => {
  const got = await attempt(label, command, args);
  check(JSON.stringify(got) === JSON.stringify(want), `${what}: ${JSON.stringify(got)}`);
};
const notAllowed = (command: string) => `error: Command ${command} not allowed by ACL`;

await waitInWindow('quick-add', 'the quick-add page loads', "return !!window.__QUILLORY_HOST__ && document.readyState === 'complete'");

// ------------------------------------------------------------------ credentials
const secret = 'rt-7f3a9c-SECRET-never-logged';
await expectAnswer('main', 'keychain_get', undefined, null, 'no entry should read null');
await expectAnswer('main', 'keychain_set', { secret }, null, 'keychain_set');
await expectAnswer('quick-add', 'keychain_get', undefined, secret, 'keychain_get from another window');
const stored = (await run('secret-tool', ['lookup', 'service', 'ai.fenwater.quillory', 'account', 'refresh-token'])).stdout.replace(
  /\n+$/,
  '',
);
check(stored === secret, `not in the Secret Service: ${JSON.stringify(stored)}`);
await expectAnswer(
  'main',
  'keychain_set',
  {},
  'error: invalid args `secret` for command `keychain_set`: command keychain_set missing required key secret',
  'missing secret text',
);
await expectAnswer('main', 'keychain_delete', undefined, null, 'keychain_delete');
await expectAnswer('main', 'keychain_delete', undefined, null, 'keychain_delete twice');
await expectAnswer('main', 'keychain_get', undefined, null, 'read after delete');
check(!readFileSync(host.log, 'utf8').includes(secret), 'the secret reached the log');
pass('credentials round-trip through the Secret Service; missing reads null; the secret is not logged');

// ------------------------------------------------------------------ launch at login
const entry = path.join(process.env.XDG_CONFIG_HOME ?? '', 'autostart/Quillory.desktop');
await expectAnswer('main', 'plugin:autostart|is_enabled', undefined, false, 'autostart on at first');
await expectAnswer('main', 'plugin:autostart|enable', undefined, null, 'enable');
const lines = existsSync(entry) ? readFileSync(entry, 'utf8').split('\n') : [];
check(lines.includes(`Exec=${realpathSync(host.bin)}`), `autostart entry: ${lines.join('\n')}`);
await expectAnswer('main', 'plugin:autostart|is_enabled', undefined, true, 'is_enabled after enable');
await expectAnswer('main', 'plugin:autostart|disable', undefined, null, 'disable');
check(!existsSync(entry), 'entry left after disable');
await expectAnswer('main', 'plugin:autostart|is_enabled', undefined, false, 'is_enabled after disable');
pass(`launch at login writes and removes ${entry}`);

// ------------------------------------------------------------------ opening addresses: the scope decides
const refused = (url: string) => `error: Not allowed to open url ${url}`;
for (const url of ['https://example.com/', 'http://127.0.0.1:3010/devices'])
  await expectAnswer('main', 'plugin:opener|open_url', { url }, refused(url), `out-of-scope ${url}`);
await expectAnswer('main', 'plugin:opener|open_path', { path: '/etc' }, notAllowed('plugin:opener|open_path'), 'open_path');
const inScope = 'http://127.0.0.1:3010/auth/oauth/google/start?client=desktop';
await expectAnswer('main', 'plugin:opener|open_url', { url: inScope }, null, 'in-scope address refused');
const opened = path.join(host.tmp, 'opened.txt');
const openedText = () => (existsSync(opened) ? readFileSync(opened, 'utf8') : '');
await waitUntil('the stand-in browser is asked to open an address', () => openedText() !== '', 5_000).catch(() => undefined);
check(openedText().replace(/\n+$/, '') === inScope, `the browser got: ${JSON.stringify(openedText())}`);
pass('the opener hands in-scope addresses to the system browser and refuses the rest');

// ------------------------------------------------------------------ window operations and focus events
await inMain(
  "window.__focus = []; await window.__QUILLORY_HOST__.listen('quillory://window-focus', (p) => window.__focus.push(p.label)); return true",
);
await expectAnswer('main', 'open_note_window', { noteId: 'focus-probe' }, null, 'open note');
await waitInMain('a focus event for the note window', "return window.__focus.includes('note-focus-probe')");
await waitInWindow('note-focus-probe', 'the note page loads', "return !!window.__QUILLORY_HOST__ && document.readyState === 'complete'");
await expectAnswer('note-focus-probe', 'plugin:window|hide', undefined, null, 'hide');
check((await windowField('note-focus-probe', 'visible')) === 'false', 'hide did not hide');
await expectAnswer('main', 'plugin:window|close', undefined, null, 'close main');
check((await windowField('main', 'visible')) === 'false', 'closing main should hide it');
check((await windowField('main', 'label')) === 'main', 'main window was destroyed');
// Permission follows whether this bus can reach a notification service.
const busCall = (method: string, ...args: string[]) =>
  run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/', `org.freedesktop.DBus.${method}`, ...args]).then(
    ({ stdout }) => stdout,
    () => '',
  );
const reachable =
  (await busCall('ListActivatableNames')).includes('"org.freedesktop.Notifications"') ||
  (await busCall('NameHasOwner', 'string:org.freedesktop.Notifications')).includes('true');
await expectAnswer(
  'quick-add',
  'plugin:notification|is_permission_granted',
  undefined,
  reachable,
  `permission answer where a notification service reachable is ${reachable}`,
);
pass('window hide and close act on the calling window; focus changes reach the pages');
