// The step before the signal in tests/e2e/host-terminate.sh, once the main
// window is signed in: writes an untitled note straight into this device's
// database, opens the note's window, types the title into it one character
// every 100 ms (as the field hears typing, without the pause its delayed
// save waits for), and once the field holds a dozen characters prints what
// it shows while the typing goes on. Usage: terminate.mts <note id> <title>.
import { check, desktopExec, inWindow, invoke, waitInMain, waitInWindow } from './driver.mts';

const [note, title] = process.argv.slice(2);
check(note && title, 'usage: terminate.mts <note id> <title>');
const window = `note-${note}`;
const field = "document.querySelector('input.note-title')";

await waitInMain('the main window is signed in', "return !!document.querySelector('nav.sidebar')");
await desktopExec("INSERT INTO notes (id, created_at, updated_at, title, pinned, source) VALUES (?, 1, 1, '', 0, 'local')", [note]);
check((await invoke('main', 'open_note_window', { noteId: note })) === null, 'open_note_window');
await waitInWindow(window, 'the note window shows an empty title field', `return ${field}?.value === ''`);
await inWindow(
  window,
  `const field = ${field}, text = ${JSON.stringify(title)};
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  field.focus();
  let typed = 0;
  const typist = setInterval(() => {
    if (typed === text.length) return clearInterval(typist);
    set.call(field, text.slice(0, ++typed));
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, 100);
  return true`,
);
await waitInWindow(
  window,
  'the keystrokes reach the page',
  `return ((v) => v.length >= 12 && ${JSON.stringify(title)}.startsWith(v))(${field}.value)`,
);
console.log(String(await inWindow(window, `return ${field}.value`)));
