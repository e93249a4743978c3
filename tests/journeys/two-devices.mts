// A person's first days with two devices: the desktop program under Xvfb
// (driven through its automation socket and real keys) and the browser build
// in Debian's Chromium, signed into one account on the local service at
// 127.0.0.1:3010 (started by tests/e2e/journey-devices.sh, which exports
// SERVICE_PID and SERVICE_DATA so that this journey can take it down and
// bring it back).
//
// First start and sign-in on the desktop, the first-run page creates an area;
// the browser signs in and sees it. Quick add from the shortcut window and in
// the app; a tick undone in the browser; a note written on the desktop read in
// the browser, whose checklist item becomes a task ticked on the desktop. Then
// both devices are offline at once (the service is down) and edit the same
// task and the same note; once the service is back both converge and keep
// every word typed on either.
import type { Page } from 'playwright-core';
import { check, go, openBrowser, pass, scaled, waitUntil } from './browser.mts';
import {
  desktopGo,
  desktopQuery,
  focusMain,
  inMain,
  pressKeys,
  typeKeys,
  waitInMain,
  waitInWindow,
  waitWindowField,
  withHelpers,
} from '../desktop/driver.mts';
import { signInBothDevices } from './first-start.mts';
import { startServiceAgain, stopRestartedService, stopService } from './service.mts';

const email = `journey-${Date.now()}@example.com`;
const browser = await openBrowser({ viewport: { width: 1280, height: 820 } });
const page: Page = browser.page;
const main = page.getByRole('main');
const sidebar = page.getByRole('navigation', { name: 'Main' });

/** The row of a task on the page's list, by its title. */
const browserRow = (title: string) =>
  main.locator('.item-row', { has: page.locator('.item-row-title', { hasText: new RegExp(`^${title}$`) }) });

try {
  await signInBothDevices(page, email);

  // ---------------------------------------------------------------- quick add: the shortcut window and in the app
  await pressKeys('ctrl+shift+space');
  await waitWindowField('quick-add', 'active', 'true');
  await waitInWindow(
    'quick-add',
    'the quick-add field has the focus',
    "return document.activeElement?.getAttribute('aria-label') === 'Quick add'",
  );
  await typeKeys('Buy stamps #Home');
  await waitInWindow(
    'quick-add',
    'the preview follows',
    "return document.querySelector('.quick-add-preview')?.textContent.startsWith('Buy stamps')",
  );
  await pressKeys('Return');
  await waitWindowField('quick-add', 'visible', 'false');

  await go(page, '/tasks');
  await browserRow('Buy stamps').waitFor();
  await page.keyboard.press('c');
  await page.getByRole('textbox', { name: 'Quick add' }).fill('Call the dentist');
  await page.getByRole('textbox', { name: 'Quick add' }).press('Enter');
  const panel = page.getByRole('complementary', { name: 'Details' });
  await panel.getByRole('heading', { name: 'Task' }).waitFor();
  await panel.getByRole('button', { name: 'Close' }).click();
  await desktopGo('/tasks');
  await waitInMain(
    "the browser's task reaches the desktop",
    withHelpers("return !!byText('.item-row-title', 'Call the dentist') && !!byText('.item-row-title', 'Buy stamps')"),
  );
  const [stamps] = await desktopQuery(
    "SELECT t.id, a.name AS area FROM tasks t LEFT JOIN areas a ON a.id = t.area_id WHERE t.title = 'Buy stamps'",
  );
  check(stamps?.area === 'Home', `the shortcut window's task is not in its area: ${JSON.stringify(stamps)}`);
  pass("quick add from the shortcut window and in the app; each device lists the other's task");

  // ---------------------------------------------------------------- a tick undone, a tick kept
  await browserRow('Call the dentist').getByRole('checkbox', { name: 'Complete Call the dentist' }).click();
  await page.getByText('Task completed').waitFor();
  await page.getByRole('button', { name: 'Undo' }).click();
  await waitUntil(
    'Undo takes the tick back',
    async () => (await browserRow('Call the dentist').getByRole('checkbox').getAttribute('aria-checked')) === 'false',
  );
  await inMain(
    withHelpers(
      "return click('[role=checkbox]', '', [...document.querySelectorAll('.item-row')].find((r) => r.querySelector('.item-row-title')?.textContent === 'Buy stamps'))",
    ),
  );
  // The task list holds open tasks: the ticked one leaves it.
  await waitUntil("the desktop's tick reaches the browser", async () => (await browserRow('Buy stamps').count()) === 0);
  const [ticked] = await desktopQuery("SELECT done_at FROM tasks WHERE title = 'Buy stamps'");
  check(typeof ticked?.done_at === 'number', `the desktop did not tick its task: ${JSON.stringify(ticked)}`);
  await waitUntil('the desktop has the task the browser ticked and took back open', async () => {
    const [dentist] = await desktopQuery("SELECT done_at FROM tasks WHERE title = 'Call the dentist'");
    return dentist !== undefined && dentist.done_at === null;
  });
  pass('a tick undone in the browser stays open on the desktop; a tick on the desktop shows in the browser');

  // ---------------------------------------------------------------- a note across devices, its checklist item a task
  await desktopGo('/notes');
  await waitInMain('the notes page shows', 'return !!document.querySelector(\'button[aria-label="New note"]\')');
  await inMain('document.querySelector(\'button[aria-label="New note"]\').click(); return true');
  await waitInMain(
    'the new note opens',
    "return /^\\/notes\\/[0-9a-f-]{36}$/.test(location.pathname) && !!document.querySelector('input.note-title')",
  );
  await focusMain();
  await inMain("document.querySelector('input.note-title').focus(); return true");
  await typeKeys('Trip to Lisbon');
  // The keys reach the page after xdotool returns, one by one, and a focus
  // moved by script overtakes those still on their way: the focus moves on
  // only once the whole title is in its field, as it would under a person's
  // own click.
  await waitInMain("the title's keystrokes reach the page", "return document.querySelector('input.note-title').value === 'Trip to Lisbon'");
  await inMain("document.querySelector('.note-editor .ProseMirror').focus(); return true");
  await typeKeys('Flights on Friday morning');
  await waitInMain(
    "the body's keystrokes reach the page",
    "return document.querySelector('.note-editor .ProseMirror').innerText.includes('Flights on Friday morning')",
  );
  const noteId = (await inMain("return location.pathname.split('/').pop()")) as string;
  await go(page, `/notes/${noteId}`);
  const body = page.getByRole('textbox', { name: 'Note body' });
  await waitUntil("the desktop's note reaches the browser", async () => (await body.innerText()).includes('Flights on Friday morning'));
  await main.locator('.notes-row', { hasText: 'Trip to Lisbon' }).waitFor();
  await body.click();
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('/check');
  await page.locator('.note-suggest[role="listbox"]').waitFor();
  await page.keyboard.press('Enter');
  await page.keyboard.type('Book a hotel');
  const item = page.locator('li[data-type="taskItem"]', { hasText: 'Book a hotel' });
  await item.hover();
  await item.locator('button.note-task-convert').dispatchEvent('mousedown');
  await page.locator('li.is-task-linked', { hasText: 'Book a hotel' }).waitFor();
  await desktopGo('/tasks');
  await waitInMain("the note's task reaches the desktop", withHelpers("return !!byText('.item-row-title', 'Book a hotel')"));
  await inMain(
    withHelpers(
      "return click('[role=checkbox]', '', [...document.querySelectorAll('.item-row')].find((r) => r.querySelector('.item-row-title')?.textContent === 'Book a hotel'))",
    ),
  );
  await waitUntil("the tick on the desktop ticks the item in the browser's note", async () =>
    item.locator('input[type="checkbox"]').isChecked(),
  );
  pass('a note written on the desktop reads the same in the browser; its checklist item, made a task there, is ticked on the desktop');

  // ---------------------------------------------------------------- both offline, conflicting edits, reconnect
  await stopService();
  await waitInMain('the desktop sees it is offline', "return !!document.querySelector('.sync-status')");
  await sidebar.locator('.sync-status').waitFor();

  // The desktop renames the task and adds a line to the note.
  await desktopGo('/tasks');
  await waitInMain('the task list shows', withHelpers("return !!byText('.item-row-title', 'Call the dentist')"));
  await inMain(withHelpers("byText('.item-row-title', 'Call the dentist').click(); return true"));
  await waitInMain('the detail panel opens', "return !!document.querySelector('aside[aria-label=Details] input[aria-label=Title]')");
  await inMain(
    withHelpers(
      "return fill(document.querySelector('aside[aria-label=Details] input[aria-label=Title]'), 'Call the dentist about the crown')",
    ),
  );
  await inMain(withHelpers("return click('aside[aria-label=Details] button', 'Save')"));
  await waitInMain('the rename is shown', withHelpers("return !!byText('.item-row-title', 'Call the dentist about the crown')"));
  await desktopGo(`/notes/${noteId}`);
  await waitInMain('the note opens', "return !!document.querySelector('.note-editor .ProseMirror')");
  await focusMain();
  await inMain("document.querySelector('.note-editor .ProseMirror').editor.commands.focus('end'); return true");
  await pressKeys('Return');
  await typeKeys('Desktop says: pack the charger');
  // Every key of the line is in the note before the desktop goes elsewhere:
  // a page changed by script under keys still on their way would take them.
  await waitInMain(
    "the desktop's line reaches its note",
    "return document.querySelector('.note-editor .ProseMirror').innerText.includes('Desktop says: pack the charger')",
  );

  // The browser gives the same task a due date and adds its own line to the note.
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Browser says: renew the passport');
  await go(page, '/tasks');
  await browserRow('Call the dentist').click();
  await panel.getByRole('textbox', { name: 'Due date' }).fill('Jan 15, 2027');
  await panel.getByRole('button', { name: 'Save' }).click();
  await panel.waitFor({ state: 'detached' });

  await startServiceAgain();
  const wanted = ['Flights on Friday morning', 'Book a hotel', 'Desktop says: pack the charger', 'Browser says: renew the passport'];
  await desktopGo('/tasks');
  await waitInMain(
    'the desktop has both edits of the task',
    withHelpers(
      "const row = [...document.querySelectorAll('.item-row')].find((r) => r.querySelector('.item-row-title')?.textContent === 'Call the dentist about the crown'); return !!row && /Jan 15|15 Jan/.test(row.textContent)",
    ),
    60,
  );
  await browserRow('Call the dentist about the crown').waitFor({ timeout: scaled(60_000) });
  await waitUntil('the browser shows the due date', async () =>
    /Jan 15|15 Jan/.test(await browserRow('Call the dentist about the crown').innerText()),
  );
  const [task] = await desktopQuery(
    "SELECT title, due_date FROM tasks WHERE id = (SELECT id FROM tasks WHERE title LIKE 'Call the dentist%')",
  );
  check(
    task?.title === 'Call the dentist about the crown' && task.due_date === '2027-01-15',
    `the desktop's task after reconnecting: ${JSON.stringify(task)}`,
  );

  await go(page, `/notes/${noteId}`);
  await desktopGo(`/notes/${noteId}`);
  let bodyText = '';
  await waitUntil(
    "the browser's note holds every line typed on either device",
    async () => {
      bodyText = await body.innerText();
      // A wait that runs out names the lines still missing.
      const missing = wanted.filter((line) => !bodyText.includes(line));
      if (missing.length > 0) throw new Error(`it lacks ${JSON.stringify(missing)}`);
      return true;
    },
    60_000,
  );
  await waitInMain(
    "the desktop's note holds every line typed on either device",
    `const text = document.querySelector('.note-editor .ProseMirror')?.innerText ?? ''; return ${JSON.stringify(wanted)}.every((line) => text.includes(line))`,
    60,
  );
  // The note's lines of text, block by block, as both devices hold them: the
  // engines lay out blank lines differently, and a checkbox's name, hidden
  // from sight, is left out of the browser's drawn text but not the desktop's.
  const noteLines = `return JSON.stringify([...document.querySelectorAll('.note-editor .ProseMirror :is(p, h1, h2, h3, pre)')]
    .map((block) => block.textContent.trim()).filter((line) => line !== ''))`;
  let desktopText = '';
  try {
    await waitUntil("the two devices' notes read the same", async () => {
      bodyText = (await page.evaluate(`(() => { ${noteLines} })()`)) as string;
      desktopText = (await inMain(noteLines)) as string;
      return desktopText === bodyText;
    });
  } catch {
    check(false, `the two devices' notes differ:\n${desktopText}\n---\n${bodyText}`);
  }
  pass('both offline, the same task and note edited on each; reconnected, both converge and keep everything typed');

  check(browser.errors.length === 0, `page errors: ${browser.errors.join('; ')}`);
  console.log('journey on two devices: ok');
} finally {
  await browser.close();
  stopRestartedService();
}
