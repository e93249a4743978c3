// A note in its own window of the real program (started, signed-out, with the
// local service and a keyring by tests/e2e/editor-desktop.sh): sign in, open
// the note's window, type a title and a body with the keyboard, close the
// window at once (before the delayed saves would run), open it again: nothing
// typed is lost; a checklist item becomes a task and ticking it completes the
// task; the main window's notes pane shows what the note window wrote.
// Pictures of the note window and of the pane in light and dark go to
// artifacts/.
import {
  check,
  closeWindow,
  desktopExec,
  desktopQuery,
  inMain,
  inWindow,
  invoke,
  pass,
  pressKeys,
  screenshot,
  setTheme,
  signIn,
  skipOnboarding,
  typeKeys,
  waitInMain,
  waitInWindow,
  waitUntil,
  waitWindowField,
  withHelpers,
} from './driver.mts';

const note = '0190f5a4-0000-7000-8000-00000000d001';
const window = `note-${note}`;
const titleText = 'Packing list';
const bodyText = 'Typed in its own window';
const editor = '.note-editor .ProseMirror';

// ------------------------------------------------------------------ sign in by e-mail link and the deep link hand-off
await signIn(`editor-desktop-${process.pid}@example.com`);
await skipOnboarding();
pass('signed in');

// A note row of this device, written straight into its database: the note
// window reads it when it starts.
await desktopExec("INSERT INTO notes (id, created_at, updated_at, title, pinned, source) VALUES (?, 1, 1, '', 0, 'local')", [note]);

async function openNote(): Promise<void> {
  check((await invoke('main', 'open_note_window', { noteId: note })) === null, 'open_note_window');
  await waitInWindow(window, 'the note window shows its editor', `return !!document.querySelector('${editor}[contenteditable=true]')`);
  // Keys typed before the window has the focus would go elsewhere.
  await waitWindowField(window, 'active', 'true');
}
/** The window closes at once: well before the delayed saves would have run. */
async function closeNote(): Promise<void> {
  await closeWindow('Note');
  await waitWindowField(window, 'visible', 'missing', 3);
}

// ------------------------------------------------------------------ type with the keyboard, then close at once
await openNote();
check(
  (await inWindow(window, "return document.querySelectorAll('.note-toolbar button').length")) === 2,
  "a note window's toolbar does not hold two buttons",
);
await inWindow(window, "document.querySelector('input.note-title').focus(); return true");
await typeKeys(titleText, 20);
// The keys reach the page after xdotool returns: the focus moves on only once
// the whole title is in its field.
await waitInWindow(
  window,
  "the title's keystrokes reach the page",
  `return document.querySelector('input.note-title').value === '${titleText}'`,
);
await inWindow(window, `document.querySelector('${editor}').focus(); return true`);
await typeKeys(bodyText, 20);
await waitInWindow(
  window,
  "the body's keystrokes reach the page",
  `return document.querySelector('${editor}').innerText.includes('${bodyText}') && document.querySelector('input.note-title').value === '${titleText}'`,
);
const t0 = Date.now();
await closeNote();
pass(`typed a title and a body and closed the window at once (closed after ${Date.now() - t0} ms)`);

// ------------------------------------------------------------------ everything is there when the note opens again
const [stored] = await desktopQuery('SELECT title, body_text FROM notes WHERE id = ?', [note]);
check(
  stored?.title === titleText && stored.body_text === bodyText,
  `the title or the body copy was not written before the window went: ${JSON.stringify(stored)}`,
);
await openNote();
await waitInWindow(
  window,
  'the body typed before closing is there',
  `return document.querySelector('${editor}').innerText.includes('${bodyText}')`,
);
check(
  (await inWindow(window, "return document.querySelector('input.note-title').value")) === titleText,
  'the title typed before closing is lost',
);
pass('nothing typed is lost: title, body and its plain-text copy are there when the note opens again');

// ------------------------------------------------------------------ a checklist typed with the keyboard
await inWindow(window, `document.querySelector('${editor}').editor.commands.focus('end'); return true`);
await pressKeys('Return');
await typeKeys('[ ] Passport', 20);
await pressKeys('Return');
await typeKeys('Charger', 20);
// The keys reach the page after xdotool returns: the checklist is there once
// both items hold every letter typed.
await waitInWindow(
  window,
  'typing makes a checklist of "Passport" and "Charger"',
  "const items = document.querySelectorAll('li[data-type=taskItem]'); return items.length === 2 && items[0].innerText.includes('Passport') && items[1].innerText.includes('Charger')",
);
await inWindow(window, "document.querySelector('li[data-type=taskItem] input').click(); return true");
pass('a checklist from typing');

// ------------------------------------------------------------------ the open item becomes a task of the planner; ticking the item completes it
const charger = "[...document.querySelectorAll('li[data-type=taskItem]')].find((li) => li.innerText.includes('Charger'))";
await inWindow(
  window,
  `${charger}.querySelector('button.note-task-convert').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, cancelable: true})); return true`,
);
await waitInWindow(window, 'the item is linked to a task', `return ${charger}.classList.contains('is-task-linked')`);
const task = async () => (await desktopQuery("SELECT done_at FROM tasks WHERE title = 'Charger' AND deleted_at IS NULL"))[0];
await waitUntil("the item's task is open in the database", async () => (await task())?.done_at === null);
await inWindow(window, `${charger}.querySelector('input').click(); return true`);
await waitUntil("the item's task is done in the database", async () => typeof (await task())?.done_at === 'number');
pass('an item became a task, and ticking it completed the task');

// ------------------------------------------------------------------ how it looks, in both appearances
for (const theme of ['light', 'dark'] as const) {
  await setTheme(window, theme);
  await screenshot('Note', `note-window-desktop-${theme}.png`);
}
pass('screenshots of the note window');

// ------------------------------------------------------------------ the same note in the main window's notes pane, while its own window is open
await inMain(withHelpers(`return go('/notes/${note}')`));
await waitInMain(
  'the notes pane shows what the note window wrote',
  `const item = document.querySelector('.note-editor li[data-type=taskItem]');
  const linked = document.querySelector('.note-editor li.is-task-linked');
  return !!item && item.dataset.checked === 'true' && item.innerText.includes('Passport') && !!linked && linked.innerText.includes('Charger') &&
    document.querySelector('input.note-title').value === '${titleText}'`,
  20,
);
// The note window goes first, so it covers nothing of the main window's picture.
await closeNote();
for (const theme of ['light', 'dark'] as const) {
  await setTheme('main', theme);
  await screenshot('Quillory', `note-pane-desktop-${theme}.png`);
}
pass('the notes pane shows the note as its window left it; screenshots of the pane');
