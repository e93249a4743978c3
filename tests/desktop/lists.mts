// Quick add in the real desktop program (started with the local service and a
// keyring by tests/e2e/lists-desktop.sh): Ctrl+Shift+Space shows the
// quick-add window with its field focused, a typed line creates the task, the
// window hides, and the main window's task list shows it. Every summons starts
// with an empty field and takes every key typed, and Escape hides the window.
// Pictures of the windows, light and dark, go to artifacts/.
import {
  check,
  desktopGo,
  hostWindows,
  inMain,
  inWindow,
  pass,
  pressKeys,
  screenshot,
  setTheme,
  signIn,
  skipOnboarding,
  typeKeys,
  waitInMain,
  waitInWindow,
  waitWindowField,
  windowField,
  xdotool,
} from './driver.mts';

// ------------------------------------------------------------------ sign in by e-mail link, handed to the running program as a deep link
await signIn(`lists-${process.pid}@example.com`);
await skipOnboarding();
await desktopGo('/tasks');
await waitInMain('the task list shows', "return document.body.textContent.includes('No open tasks.')");
// The hidden quick-add window holds no page until it is first shown.
check(
  (await inWindow('quick-add', "return location.protocol === 'quillory:'")) === false,
  'the hidden quick-add window loaded its page before its first use',
);
pass('the quick-add window loads nothing before its first use');

// ------------------------------------------------------------------ the shortcut shows the window with the field focused; a typed line creates the task and hides the window
const fieldFocused = "return document.activeElement?.getAttribute('aria-label') === 'Quick add' && document.activeElement.value === ''";
/** The shortcut shows and focuses the quick-add window, its field empty and focused. */
async function summon(what: string): Promise<void> {
  await pressKeys('ctrl+shift+space');
  await waitWindowField('quick-add', 'active', 'true');
  await waitInWindow('quick-add', `${what}: the quick-add field is focused and empty`, fieldFocused);
}

await summon('the first summons');
// The quick-add window follows the sign-in made in the main window.
await waitInWindow('quick-add', 'the quick-add window is signed in', "return !!document.querySelector('.quick-window')");
pass('signed in; the quick-add window follows');
check(
  (await inWindow('quick-add', "return 'opaque' in document.documentElement.dataset")) === true,
  'without a compositor the quick-add window does not paint its own background',
);
await typeKeys('Call the plumber tomorrow', 30);
await waitInWindow(
  'quick-add',
  'the preview follows the typing',
  "return document.querySelector('.quick-add-preview')?.textContent.startsWith('Call the plumber  ·  Task · ')",
);
await screenshot('Quick Add', 'lists-desktop-quick-add-light.png');
await setTheme('quick-add', 'dark');
await screenshot('Quick Add', 'lists-desktop-quick-add-dark.png');
await setTheme('quick-add', null);
await pressKeys('Return');
await waitWindowField('quick-add', 'visible', 'false');
await waitInMain(
  "the main window's list shows the new task",
  "return [...document.querySelectorAll('.item-row-title')].some((t) => t.textContent === 'Call the plumber')",
);
pass('the shortcut shows quick add, a typed line creates the task, the window hides, the main list shows it');

// ------------------------------------------------------------------ every summons starts empty and takes every key
// Escape hides the window without closing it, and the summons after it takes
// every key typed (none is lost to the Escape).
await summon('the second summons');
await typeKeys('left unsaved', 30);
await pressKeys('Escape');
await waitWindowField('quick-add', 'visible', 'false');
/** Types a line into the quick-add field and waits until the field holds every key of it. */
async function typeLine(line: string, what: string): Promise<void> {
  await typeKeys(line, 30);
  await waitInWindow('quick-add', what, `return document.querySelector('.quick-add-input').value === ${JSON.stringify(line)}`);
}
await summon('the third summons, after text left without creating');
await typeLine('buy stamps', 'keys typed after an Escape all arrive');
await pressKeys('Escape');
await waitWindowField('quick-add', 'visible', 'false');
// Nothing left at an Escape was created. A line created after it goes the
// same way through the same window, so once that task shows, a task created
// before it would show too.
await summon('the fourth summons');
await typeLine('Post the letter tomorrow', 'the line after the Escapes is typed');
await pressKeys('Return');
await waitWindowField('quick-add', 'visible', 'false');
const listedTitles = "[...document.querySelectorAll('.item-row-title')].map((t) => t.textContent).sort()";
await waitInMain("the main window's list shows the task created after the Escapes", `return ${listedTitles}.includes('Post the letter')`);
const titles = await inMain(`return ${listedTitles}`);
check(
  JSON.stringify(titles) === JSON.stringify(['Call the plumber', 'Post the letter']),
  `unsaved text created a task: ${JSON.stringify(titles)}`,
);
pass('every summons starts empty and takes every key; Escape hides the window and creates nothing');

// ------------------------------------------------------------------ the main window, light and dark, once the user is back in it
const x = Number(await windowField('main', 'x'));
const y = Number(await windowField('main', 'y'));
await xdotool('mousemove', String(x + 600), String(y + 400), 'click', '1');
await waitWindowField('main', 'active', 'true').catch(async (failure: Error) => {
  throw new Error(`the main window did not take the focus: ${failure.message}; ${JSON.stringify(await hostWindows())}`);
});

async function goTo(pathname: string, text: string): Promise<void> {
  await desktopGo(pathname);
  await waitInMain(
    `${pathname} shows ${text}`,
    `return location.pathname === '${pathname}' && document.body.textContent.includes('${text}')`,
  );
}
for (const scheme of ['light', 'dark'] as const) {
  if (scheme === 'dark') await setTheme('main', 'dark');
  await goTo('/today', 'Nothing else for today.');
  await screenshot('Quillory', `lists-desktop-today-${scheme}.png`);
  await goTo('/upcoming', 'Call the plumber');
  await screenshot('Quillory', `lists-desktop-upcoming-${scheme}.png`);
  await goTo('/tasks', 'Call the plumber');
  await screenshot('Quillory', `lists-desktop-tasks-${scheme}.png`);
  await inMain("[...document.querySelectorAll('.item-row-title')].find((t) => t.textContent === 'Call the plumber').click(); return true");
  await waitInMain(
    'the task opens in the detail panel',
    "return document.querySelector('aside.detail-panel .detail-title')?.value === 'Call the plumber'",
  );
  await screenshot('Quillory', `lists-desktop-detail-task-${scheme}.png`);
  await inMain("document.querySelector('aside.detail-panel button[aria-label=Close]').click(); return true");
  await waitInMain('the detail panel closes', "return !document.querySelector('aside.detail-panel')");
}
pass('screenshots in artifacts/lists-desktop-*.png');
