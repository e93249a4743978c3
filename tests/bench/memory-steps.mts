// Steps of the memory benchmark in the real desktop program (started by
// tests/bench/host-memory.sh with the local service and test token minting):
//   main     another device fills a small account, the main window signs in
//            and shows the calendar's week;
//   windows  then the quick-add window's page is loaded and the account's
//            note is open in a note window of its own.
// Each step ends once its pages are drawn; the script measures meanwhile.
import { check, desktopGo, inWindow, invoke, seedAccount, signIn, skipOnboarding, waitInMain, waitInWindow } from '../desktop/driver.mts';

/** The note that tests/calendar/seed.mts writes. */
const noteId = '0190f5a4-0000-7000-8000-00000000e201';
const step = process.argv[2];
const zone = process.env.TZ ?? 'Europe/Berlin';

if (step === 'main') {
  const email = `memory-${process.pid}@example.com`;
  await seedAccount(email, zone);
  await signIn(email);
  if ((await inWindow('main', 'return location.pathname')) === '/onboarding') await skipOnboarding();
  await waitInMain(
    'the account is synced',
    "return [...document.querySelectorAll('.sidebar-label')].some((l) => l.textContent === 'Work')",
  );
  await desktopGo('/calendar/week/' + new Date().toISOString().slice(0, 10));
  await waitInMain('the week shows its events', "return document.querySelectorAll('.grid-block').length > 0");
} else if (step === 'windows') {
  check((await invoke('main', 'plugin:window|show', { label: 'quick-add' })) === null, 'showing the quick-add window');
  await waitInWindow(
    'quick-add',
    'the quick-add page is drawn',
    "return document.readyState === 'complete' && document.body.innerText.length > 0",
  );
  check((await invoke('main', 'open_note_window', { noteId })) === null, 'open_note_window');
  await waitInWindow(`note-${noteId}`, 'the note is open in its window', 'return !!document.querySelector(\'[contenteditable="true"]\')');
} else {
  throw new Error('usage: memory-steps.mts main|windows');
}
