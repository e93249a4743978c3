// The interface shell in the real desktop program, signed in against the local
// service (started with the program, a keyring and a notification daemon by
// tests/e2e/shell-desktop.sh, which records every notification sent to the
// daemon in NOTIFICATIONS_LOG): the main window shows the app layout and runs
// the palette and the theme; a due reminder reaches the notification daemon;
// hiding the quick-add window and moving a note to the trash act on the
// calling window alone. Pictures of the main window and the palette in light
// and dark go to artifacts/.
import { readFileSync } from 'node:fs';
import {
  check,
  clickButton,
  desktopExec,
  desktopQuery,
  inMain,
  inWindow,
  invoke,
  keysTo,
  pass,
  pressUntil,
  screenshot,
  signIn,
  typeInto,
  waitInMain,
  waitInWindow,
  waitUntil,
  waitWindowField,
  windowField,
} from './driver.mts';

const notificationsLog = process.env.NOTIFICATIONS_LOG ?? '';
check(notificationsLog, 'NOTIFICATIONS_LOG is not set');
const run = process.pid;

// ------------------------------------------------------------------ sign in through the e-mail link's deep link
await signIn(`shell-desktop-${run}@example.com`);
await waitInMain(
  'signing in reaches the app layout',
  "return location.pathname === '/onboarding' && !!document.querySelector('nav.sidebar')",
);
await clickButton('main', 'Skip for now');
await waitInMain(
  'skipping the first-run page lands on Today',
  "return location.pathname === '/today' && document.querySelector('.page-title')?.firstChild?.textContent === 'Today'",
);
const marks = await inMain(
  "return document.documentElement.dataset.shell + '/' + getComputedStyle(document.querySelector('.titlebar-drag')).display",
);
check(marks === 'desktop/none', `the desktop page is not marked, or shows the drag strip: ${String(marks)}`);
pass('the main window shows the app layout after sign-in');

// ------------------------------------------------------------------ the font stack names only what the system has
// The host lists the installed families; a family the system lacks would cost
// the first screen's layout a lookup at each size and weight.
const fonts = (await inMain(`const host = window.__QUILLORY_HOST__;
  const stack = getComputedStyle(document.body).fontFamily.split(',').map((f) => f.trim().replace(/^["']|["']$/g, ''));
  return { installed: host.fontFamilies, stack }`)) as { installed: string[] | null; stack: string[] };
check(Array.isArray(fonts.installed) && fonts.installed.length > 0, `the host listed no font families: ${JSON.stringify(fonts.installed)}`);
const installed = new Set(fonts.installed.map((family) => family.toLowerCase()));
const missing = fonts.stack.filter((family) => family !== 'sans-serif' && !installed.has(family.toLowerCase()));
check(
  fonts.stack.at(-1) === 'sans-serif' && missing.length === 0,
  `the page's font stack names missing families: ${fonts.stack.join(', ')}`,
);
pass("the main window's font stack names only installed families and its generic family");

// ------------------------------------------------------------------ palette and theme, typed for real; pictures light and dark
await screenshot('Quillory', 'shell-desktop-main-light.png');
await keysTo('Quillory', 'ctrl+k');
await waitInMain('Ctrl+K opens the palette', "return document.activeElement?.getAttribute('aria-label') === 'Search or run a command'");
await screenshot('Quillory', 'shell-desktop-palette-light.png');
await typeInto('Quillory', 'main', 'input[aria-label="Search or run a command"]', 'theme: dark');
await waitInMain(
  'the palette finds Theme: Dark',
  "return document.querySelector('.palette-row-active')?.textContent.startsWith('Theme: Dark')",
);
await keysTo('Quillory', 'Return');
await waitInMain(
  'the theme changes to dark',
  "return document.documentElement.dataset.theme === 'dark' && !document.querySelector('.ui-dialog')",
);
await inMain('location.reload(); return true');
await waitInMain(
  'the dark theme survives a reload',
  "return document.documentElement.dataset.theme === 'dark' && !!document.querySelector('nav.sidebar')",
);
// The sign-in link the program received is not offered again after the reload.
const dialog = await inMain("return document.querySelector('.ui-dialog')?.textContent ?? null");
check(dialog === null, `a dialog opened after the reload: ${String(dialog)}`);
await screenshot('Quillory', 'shell-desktop-main-dark.png');
await pressUntil(
  'Quillory',
  'main',
  'ctrl+k',
  'the palette open again after the reload',
  "return !!document.querySelector('.palette-list')",
);
await screenshot('Quillory', 'shell-desktop-palette-dark.png');
await keysTo('Quillory', 'Escape');
await waitInMain('Escape closes the palette', "return !document.querySelector('.ui-dialog')");
pass('the palette runs a theme typed into it, and the theme survives a reload');

// ------------------------------------------------------------------ a due reminder reaches the notification daemon
const notifications = () => readFileSync(notificationsLog, 'utf8');

/**
 * A task due now with a reminder at its due time, announced the way another
 * window's write is unless `announce` is false: then only a page that reads
 * the tasks afresh (after a reload) learns of it.
 */
async function addDueTask(title: string, announce = true): Promise<void> {
  const now = (await inMain('return Date.now()')) as number;
  await desktopExec(
    "INSERT INTO tasks (id, created_at, updated_at, title, due_at, due_tz, sort_key, reminders) VALUES (?, ?, ?, ?, ?, 'UTC', '1', ?)",
    [crypto.randomUUID(), now, now, title, now, JSON.stringify([{ kind: 'beforeStart', minutes: 0 }])],
  );
  if (!announce) return;
  await invoke('main', 'plugin:event|emit', {
    event: 'quillory://db-changed',
    payload: { origin: 'shell-desktop-test', tables: ['tasks'] },
  });
}
async function waitForNotification(title: string): Promise<void> {
  await waitUntil(`the notification "${title}" reaches the daemon`, () => notifications().includes(title), 30_000).catch(
    async (failure: Error) => {
      // Whether the window took the reminder on (and then failed to show it) or never saw it due.
      const handled = await inMain("return localStorage.getItem('quillory.handledReminders')").catch(String);
      throw new Error(`${failure.message}; reminders the window has handled: ${String(handled)}; the daemon was sent: ${notifications()}`);
    },
  );
}

// Unannounced, so that the page being reloaded never takes this reminder on
// and then goes away before showing it: the reloaded page must show it.
const title = `Water the plants ${run}`;
await addDueTask(title, false);
await inMain('location.reload(); return true');
await waitForNotification(title);
check(notifications().includes('"Task due"'), 'the notification has no body "Task due"');
await inMain('location.reload(); return true');
await waitInMain('the main window comes back after a reload', "return !!document.querySelector('nav.sidebar')");
// A reminder that falls due after the reload shows that the reloaded window
// polls; the earlier one, had it come again, would have been sent before it.
await addDueTask(`Feed the cat ${run}`);
await waitForNotification(`Feed the cat ${run}`);
check(notifications().split(title).length - 1 === 1, 'the reminder was shown again after a reload');
pass('a due reminder is shown once through the notification daemon, also across a reload');

// ------------------------------------------------------------------ hide acts on the calling window: Escape in the quick-add window hides it alone
await invoke('main', 'plugin:window|show', { label: 'quick-add' });
await waitInWindow('quick-add', 'the quick-add window shows its page', "return !!document.querySelector('.quick-window')");
check((await windowField('quick-add', 'visible')) === 'true', 'the quick-add window did not show');
// A whole key press: the window hides once the key is released.
await inWindow(
  'quick-add',
  "const card = document.querySelector('.quick-window'); for (const type of ['keydown', 'keyup']) card.dispatchEvent(new KeyboardEvent(type, { key: 'Escape', code: 'Escape', bubbles: true })); return true",
);
await waitWindowField('quick-add', 'visible', 'false');
check((await windowField('main', 'visible')) === 'true', 'hiding the quick-add window hid the main window');
pass('Escape hides the quick-add window and nothing else');

// ------------------------------------------------------------------ a note window opens, and moving its note to the trash closes that window alone
const note = crypto.randomUUID();
const now = (await inMain('return Date.now()')) as number;
await desktopExec("INSERT INTO notes (id, created_at, updated_at, title) VALUES (?, ?, ?, 'Packing list')", [note, now, now]);
check((await invoke('main', 'open_note_window', { noteId: note })) === null, 'open_note_window');
await waitInWindow(
  `note-${note}`,
  'the note window shows the note',
  "return document.querySelector('.window-shell input.note-title')?.value === 'Packing list'",
);
await clickButton(`note-${note}`, 'Move note to Trash');
await waitWindowField(`note-${note}`, 'visible', 'missing');
check((await windowField('main', 'visible')) === 'true', 'closing the note window touched the main window');
const trashed = await desktopQuery('SELECT deleted_at IS NOT NULL AS gone FROM notes WHERE id = ?', [note]);
check(JSON.stringify(trashed) === '[{"gone":1}]', `the note was not moved to the trash: ${JSON.stringify(trashed)}`);
pass('a note window opens, and moving its note to the trash closes that window alone');
