// A walk through the signed-in browser build with the keyboard alone: every
// stop of Tab shows where the focus is, the sidebar comes before the page in
// its visual order, and every dialog, popover and panel opened from the
// keyboard closes with Escape and gives the focus back where it was.
import type { Locator, Page } from 'playwright-core';
import { check, go, pass, scaled, waitUntil } from './browser.mts';

interface Stop {
  name: string;
  isVisible: boolean;
}

/** The focused element's name and whether it shows that it has the focus. */
async function focused(page: Page): Promise<Stop> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return { name: '(nothing)', isVisible: false };
    const probe = document.createElement('span');
    probe.style.color = 'var(--accent)';
    document.body.append(probe);
    const accent = getComputedStyle(probe).color;
    probe.remove();
    const style = getComputedStyle(el);
    const isVisible =
      (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) ||
      style.boxShadow !== 'none' ||
      style.borderColor === accent ||
      style.borderBottomColor === accent;
    const name = el.getAttribute('aria-label') ?? (el.textContent ?? '').trim().slice(0, 40);
    return { name: name || el.tagName.toLowerCase(), isVisible };
  });
}

/** Presses Tab until the focus is on an element whose name begins with `name`; every stop on the way must show its focus. */
async function tabTo(page: Page, name: string, stops: Stop[] = [], limit = 60): Promise<Stop[]> {
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press('Tab');
    const stop = await focused(page);
    stops.push(stop);
    check(stop.isVisible, `the focus on "${stop.name}" is not visible (stops so far: ${stops.map((s) => s.name).join(' → ')})`);
    if (stop.name.startsWith(name)) return stops;
  }
  throw new Error(`Tab never reached "${name}": ${stops.map((s) => s.name).join(' → ')}`);
}

/** Waits until `what` shows `content`; fails naming what the page shows instead. */
async function pageShows(page: Page, what: string, content: Locator): Promise<void> {
  await content
    .first()
    .waitFor()
    .catch(async () => {
      const shown = (
        await page
          .getByRole('main')
          .innerText()
          .catch(() => '(no main region)')
      )
        .replace(/\s+/g, ' ')
        .slice(0, 200);
      throw new Error(`${what} never showed its content; the page shows: "${shown}"`);
    });
}

async function expectFocus(page: Page, name: string, after: string): Promise<void> {
  await waitUntil(`the focus is back on "${name}" after ${after}`, async () => (await focused(page)).name.startsWith(name), 10_000).catch(
    async () => {
      throw new Error(`after ${after} the focus is on "${(await focused(page)).name}", not back on "${name}"`);
    },
  );
  check((await focused(page)).isVisible, `the focus back on "${name}" after ${after} is not visible`);
}

/**
 * Presses Enter on the newest toast's Undo, and says whether the press
 * reached it: the toast may have gone in between (each lives 5 s).
 */
async function pressUndo(page: Page): Promise<boolean> {
  const undo = page.getByRole('button', { name: 'Undo' }).last();
  if ((await undo.count()) === 0) return false;
  await page.evaluate(() => {
    const scope = window as unknown as { undoPressed?: boolean; isWatchingUndo?: boolean };
    scope.undoPressed = false;
    if (scope.isWatchingUndo) return;
    scope.isWatchingUndo = true;
    document.addEventListener(
      'click',
      (event) => {
        if (event.target instanceof Element && event.target.closest('.ui-toast-action')) scope.undoPressed = true;
      },
      true,
    );
  });
  const focused = await undo.focus({ timeout: scaled(1000) }).then(
    () => true,
    () => false,
  );
  if (!focused) return false;
  await page.keyboard.press('Enter');
  return page.evaluate(() => (window as unknown as { undoPressed?: boolean }).undoPressed === true);
}

/** Opens something with `open`, checks it is there, closes it with Escape, checks the focus came back. */
async function escapeReturns(
  page: Page,
  what: string,
  from: string,
  open: () => Promise<void>,
  isOpen: () => Promise<boolean>,
): Promise<void> {
  await open();
  await waitUntil(`${what} opens from the keyboard`, isOpen, 10_000);
  await page.keyboard.press('Escape');
  await waitUntil(`Escape closes ${what}`, async () => !(await isOpen()), 10_000);
  await expectFocus(page, from, `closing ${what}`);
}

/** The walk; the account holds the area "Work", the tasks "Write report" (today) and the event "Standup". */
export async function walkKeyboard(page: Page): Promise<void> {
  const dialogOpen = async () => (await page.getByRole('dialog').count()) > 0;
  const panelOpen = async () => (await page.getByRole('complementary', { name: 'Details' }).count()) > 0;

  // A fresh page: Tab starts at the top of the window.
  await go(page, '/today');
  await page.reload();
  await page.getByRole('main').getByText('Write report').waitFor();
  const stops = await tabTo(page, 'Call the plumber');
  const order = stops.map((s) => s.name);
  const sidebar = ['Today', 'Upcoming', 'Calendar', 'Tasks', 'Notes', 'Work', 'Settings', 'Trash'].map((name) => order.indexOf(name));
  check(
    sidebar.every((at, i) => at >= 0 && (i === 0 || at > sidebar[i - 1]!)),
    `the sidebar's order under Tab: ${order.join(' → ')}`,
  );
  check(order.indexOf('Add a task for today') > sidebar.at(-1)!, `the page does not come after the sidebar: ${order.join(' → ')}`);
  pass('Tab walks the sidebar in its order, then the page, showing the focus at every stop');

  // The list is one stop of Tab; its rows are walked with the arrows, j and k, Home and End.
  await page.keyboard.press('Tab');
  check(!(await focused(page)).name.startsWith('Write report'), 'Tab goes from row to row instead of leaving the list');
  await page.keyboard.press('Shift+Tab');
  await expectFocus(page, 'Call the plumber', 'Shift+Tab back into the list');
  const walk: [string, string][] = [
    ['ArrowDown', 'Write report'],
    ['k', 'Call the plumber'],
    ['End', 'Write report'],
    ['Home', 'Call the plumber'],
    ['j', 'Write report'],
  ];
  for (const [key, row] of walk) {
    await page.keyboard.press(key);
    await expectFocus(page, row, key);
  }
  pass('a list is one stop of Tab, walked with the arrows, j and k, Home and End');

  // Enter opens the row in the detail panel, whose first field takes the focus
  // (not the panel, which would ring it whole); Escape gives it back to the row.
  await page.keyboard.press('Enter');
  await waitUntil('the detail panel opens', panelOpen, 10_000);
  await waitUntil('the focus goes to the title field', async () => (await focused(page)).name === 'Title', 10_000);
  check(
    await page.evaluate(() => getComputedStyle(document.querySelector('.detail-panel')!).outlineStyle === 'none'),
    'the detail panel is ringed with a focus outline',
  );
  await page.keyboard.press('Shift+Tab');
  check((await focused(page)).name === 'Close', `Shift+Tab from the title lands on "${(await focused(page)).name}"`);
  // The form's pickers with the keyboard: the area list opens with the arrow
  // and closes with Escape; a day of the due date's month is picked with the
  // arrows and Enter, and the focus comes back to the month's button.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  check((await focused(page)).name === 'Area', `Tab after the title lands on "${(await focused(page)).name}"`);
  await page.keyboard.press('ArrowDown');
  await page.getByRole('listbox').waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('listbox').waitFor({ state: 'detached' });
  await expectFocus(page, 'Area', 'closing the area list');
  const dueDate = page.getByRole('complementary', { name: 'Details' }).getByRole('textbox', { name: 'Due date' });
  const dueBefore = await dueDate.inputValue();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  check((await focused(page)).name === 'Choose due date', `Tab after the due date lands on "${(await focused(page)).name}"`);
  await page.keyboard.press('Enter');
  await waitUntil('the month opens with the focus on a day', () =>
    page.evaluate(() => document.activeElement?.closest('[role="grid"]') != null),
  );
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await waitUntil('the day picked shows in the field', async () => (await dueDate.inputValue()) !== dueBefore);
  await expectFocus(page, 'Choose due date', 'picking a day');
  check((await focused(page)).isVisible, 'the focus on the month button is not visible');
  await page.keyboard.press('Escape');
  await waitUntil('Escape closes the detail panel', async () => !(await panelOpen()), 10_000);
  await expectFocus(page, 'Write report', 'closing the detail panel');
  pass('Enter opens a row with the focus in the panel, its pickers work from the keyboard, and Escape brings it back to the row');
  await escapeReturns(page, 'the command palette', 'Write report', () => page.keyboard.press('Control+k'), dialogOpen);
  await escapeReturns(page, 'quick add', 'Write report', () => page.keyboard.press('c'), dialogOpen);

  // Space ticks the row; the focus stays in the list on the row now at its place, and Undo takes it back.
  await page.keyboard.press('Space');
  await page.getByText('Task completed').waitFor();
  const checkbox = page.getByRole('checkbox', { name: 'Complete Write report' });
  await waitUntil('the task is ticked', async () => (await checkbox.getAttribute('aria-checked')) === 'true');
  await waitUntil('the focus stays on a row of the list', () =>
    page.evaluate(
      () => document.activeElement?.getAttribute('role') === 'listitem' && document.activeElement.textContent === 'Write report',
    ),
  ).catch(async () => {
    throw new Error(`after a tick the focus is on "${(await focused(page)).name}"`);
  });
  check((await focused(page)).isVisible, 'the focus after a tick is not visible');
  // A toast lives 5 s from the tick, and on a loaded machine the checks above
  // can outlast it: when Enter came after the toast had gone, Space takes the
  // tick back on the row and ticks it again, and Undo is pressed at once.
  const row = page.getByRole('listitem').filter({ hasText: /^Write report$/ });
  const isTicked = async () => (await checkbox.getAttribute('aria-checked')) === 'true';
  await waitUntil('Enter reaches Undo in the toast', async () => {
    if (await pressUndo(page)) return true;
    await row.focus();
    await page.keyboard.press('Space');
    await waitUntil('Space takes the tick back', async () => !(await isTicked()));
    await page.keyboard.press('Space');
    await waitUntil('Space ticks the task again', isTicked);
    return false;
  });
  await waitUntil('Undo opens the task again', async () => !(await isTicked()));
  pass('a task ticked with Space keeps the focus in the list, and Undo pressed with Enter');

  // The new-area popover from its button.
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await tabTo(page, 'New area');
  await escapeReturns(page, 'the new-area form', 'New area', () => page.keyboard.press('Enter'), dialogOpen);

  // An event's panel, then the question of a repeating event, from the title field.
  await go(page, '/today');
  await pageShows(page, 'Today', page.getByRole('main').getByText('Standup'));
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await tabTo(page, 'Standup');
  await page.keyboard.press('Enter');
  const title = page.getByRole('complementary', { name: 'Details' }).getByRole('textbox', { name: 'Title' });
  await title.waitFor();
  await title.focus();
  await page.keyboard.press('End');
  await page.keyboard.type(' (moved)');
  await escapeReturns(page, 'the question of a repeating event', 'Title', () => page.keyboard.press('Enter'), dialogOpen);
  // Escape in a field belongs to the field; from the panel's buttons it closes the panel.
  await page.keyboard.press('Shift+Tab');
  check((await focused(page)).name === 'Close', `Shift+Tab from the title lands on "${(await focused(page)).name}"`);
  await page.keyboard.press('Escape');
  await waitUntil('Escape closes the event panel', async () => !(await panelOpen()));
  await expectFocus(page, 'Standup', 'closing the event panel');

  // The sign-out question from its button. The account tab asks the service
  // for the account first: the walk starts once the tab shows it.
  await go(page, '/settings/account');
  await pageShows(page, 'the account tab', page.getByRole('button', { name: 'Sign out' }));
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await tabTo(page, 'Sign out');
  await escapeReturns(page, 'the sign-out question', 'Sign out', () => page.keyboard.press('Enter'), dialogOpen);
  pass(
    'the palette, quick add, new-area form, event panel, repeat question and sign-out question close with Escape and give the focus back',
  );
}
