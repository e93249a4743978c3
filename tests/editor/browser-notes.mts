// The note editor in Debian's Chromium against the local service (started by
// tests/e2e/editor-browser.sh with test token minting on). A third device in
// Node shares the account: it makes the notes to edit and checks what the
// browser wrote through the service.
//
// One browser profile types in a note, uses the slash menu and a mention,
// turns a checklist item into a task (the device sees the task and its
// link), ticks the item and finds the task done on Today, unticks it there
// and finds the item unticked, and sees the item ticked when the device
// completes the task; a second profile (another device) sees the text and
// its own typing reaches the first. A note of 2,000 blocks opens while its
// last blocks are still being drawn, and a press on one of them puts the
// caret there.
// Screenshots of the note page in light and dark go to artifacts/.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { createTestDevice, type TestWindow } from '../integration/support/device';
import { check, waitFor } from '../support/checks.mts';

const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set');
const email = `editor-${Date.now()}@example.com`;
const artifacts = path.resolve('artifacts');
mkdirSync(artifacts, { recursive: true });
const cleanups: (() => Promise<void> | void)[] = [];
const openPages: Page[] = [];

async function mint(deviceId: string): Promise<{ userId: string; accessToken: string }> {
  const response = await fetch(`${origin}/dev/test/mint`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ email, deviceId, ttlMs: 10 * 60_000 }),
  });
  check(response.ok, `mint failed: ${response.status}`);
  return (await response.json()) as { userId: string; accessToken: string };
}

async function startDevice(): Promise<TestWindow> {
  const { userId } = await mint('node-device');
  const socket = origin!.replace(/^http/, 'ws');
  const device = await createTestDevice({
    deviceId: 'node-device',
    actor: userId,
    url: async () => `${socket}/sync?access_token=${encodeURIComponent((await mint('node-device')).accessToken)}`,
  });
  cleanups.push(() => device.stop());
  const window = await device.openWindow();
  await window.engine.start();
  return window;
}

async function openProfile(name: string): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const profile = mkdtempSync(path.join(tmpdir(), `quillory-editor-${name}-`));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 820 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  });
  cleanups.push(async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  });
  const page = context.pages()[0] ?? (await context.newPage());
  openPages.push(page);
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  // Signs in through the service's development identity provider.
  await page.goto(`${origin}/`);
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Approve' }).click();
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  return { context, page, errors };
}

const body = (page: Page) => page.getByRole('textbox', { name: 'Note body' });
const bodyText = (page: Page) => body(page).innerText();

const longNoteBlocks = 2000;
const longNoteLine = (index: number) => `Paragraph ${index} of the long note`;

async function drawnWhole(page: Page): Promise<void> {
  await waitFor('every block of the long note is drawn', async () => (await page.locator('note-box').count()) === 0);
}

/**
 * A note of 2,000 blocks: pasted into an empty note, opened again from what
 * was stored, clicked far down while it is still being drawn, and typed in.
 */
async function longNote(page: Page, id: string): Promise<void> {
  await page.goto(`${origin}/notes/${id}`);
  await body(page).click();
  await page.evaluate((lines) => {
    const data = new DataTransfer();
    data.setData('text/html', lines.map((line) => `<p>${line}</p>`).join(''));
    data.setData('text/plain', lines.join('\n'));
    const target = document.querySelector('[aria-label="Note body"]')!;
    target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, Array.from({ length: longNoteBlocks }, (_, index) => longNoteLine(index)));
  await drawnWhole(page);
  check((await body(page).locator(':scope > p').count()) === longNoteBlocks, 'the pasted note does not show 2,000 paragraphs');

  // Opened again from the stored note. As soon as the boxes (blocks still
  // waiting to be drawn) show their text, the page scrolls the last box into
  // view and presses the mouse in the middle of its text, where a user would;
  // the caret goes where the press was.
  await page.reload();
  // (Given as text: the test runner's compiler would add helpers the page lacks.)
  const target = (await page.evaluate(`new Promise((resolve) => {
    const press = () => {
      const box = [...document.querySelectorAll('[aria-label="Note body"] > note-box')].at(-1);
      if (!box?.firstChild) return false;
      box.scrollIntoView({ block: 'center' });
      // On the left edge of the "of" in the middle of its line.
      const word = document.createRange();
      const middle = box.textContent.indexOf(' of ') + 1;
      word.setStart(box.firstChild, middle);
      word.setEnd(box.firstChild, middle + 1);
      const rect = word.getBoundingClientRect();
      const at = { clientX: rect.left + 1, clientY: rect.top + rect.height / 2, button: 0, bubbles: true, cancelable: true, view: window };
      const element = document.elementFromPoint(at.clientX, at.clientY);
      const pressed = element.localName;
      element.dispatchEvent(new MouseEvent('mousedown', at));
      (document.elementFromPoint(at.clientX, at.clientY) ?? element).dispatchEvent(new MouseEvent('mouseup', at));
      resolve({ pressed, line: box.textContent });
      return true;
    };
    if (press()) return;
    const watch = new MutationObserver(() => press() && watch.disconnect());
    watch.observe(document.body, { childList: true, subtree: true });
  })`)) as { pressed: string; line: string };
  check(target.pressed === 'note-box', `the press did not reach a block still waiting to be drawn: ${target.pressed}`);
  await page.keyboard.type('Typed far down. ');
  await drawnWhole(page);
  const typed = body(page).locator(':scope > p', { hasText: 'Typed far down.' });
  check((await typed.count()) === 1, 'the typed text is not in one paragraph');
  const expected = target.line.replace(' of ', ' Typed far down. of ');
  check((await typed.innerText()) === expected, `the typed text is not where the press was: ${await typed.innerText()}`);
  check((await body(page).locator(':scope > p').count()) === longNoteBlocks, 'a paragraph was lost or added');

  // What was typed was stored.
  await page.reload();
  await body(page).getByText('Typed far down.').waitFor();
}

async function run(): Promise<void> {
  const device = await startDevice();
  const now = Date.now();
  const noteId = '0190f5a4-0000-7000-8000-00000000e001';
  const longNoteId = '0190f5a4-0000-7000-8000-00000000e003';
  // An area keeps new profiles from being sent to the first-run page.
  await device.engine.write([
    { table: 'areas', row: { id: '0190f5a4-0000-7000-8000-00000000a001', created_at: now, updated_at: now, name: 'Home', color: 'green', sort_key: '1' } },
    { table: 'notes', row: { id: noteId, created_at: now, updated_at: now, title: 'Weekly plan', pinned: 0, source: 'local' } },
    {
      table: 'notes',
      row: { id: '0190f5a4-0000-7000-8000-00000000e002', created_at: now, updated_at: now + 1, title: 'Groceries list', pinned: 0, source: 'local' },
    },
    { table: 'notes', row: { id: longNoteId, created_at: now, updated_at: now - 1, title: 'Long note', pinned: 0, source: 'local' } },
  ]);
  // The service holds the area before the browser signs in, or a new profile
  // that caught up without it is sent to the first-run page.
  await waitFor('the device has pushed its rows', async () => {
    const rows = await device.db.query('SELECT count(*) AS n FROM outbox');
    return rows[0]?.n === 0;
  });

  // First device: type, slash menu, checklist, mention.
  const first = await openProfile('first');
  const page = first.page;
  await page.goto(`${origin}/notes/${noteId}`);
  await waitFor('the note reaches the browser', async () => (await page.getByLabel('Note title').count()) > 0);
  check((await page.getByLabel('Note title').inputValue()) === 'Weekly plan', 'the title field does not hold the title');
  await body(page).click();
  await page.keyboard.type('Hello from the first device');
  await page.keyboard.press('Enter');
  await page.keyboard.type('/');
  const menu = page.locator('.note-suggest[role="listbox"]');
  await menu.waitFor();
  check((await menu.locator('.note-suggest-item').count()) === 13, 'the slash menu does not offer 13 items');
  check((await menu.locator('.note-suggest-item.is-active').innerText()).startsWith('Text'), '"Text" is not highlighted first');
  await page.keyboard.type('check');
  await waitFor('the menu narrows to the checklist', async () => (await menu.locator('.note-suggest-item').count()) === 1);
  await page.keyboard.press('Enter');
  await page.locator('li[data-type="taskItem"]').first().waitFor();
  await page.keyboard.type('Buy milk');
  await page.keyboard.press('Enter');
  await page.keyboard.type('see @Groc');
  await menu.getByText('Groceries list').waitFor();
  await page.keyboard.press('Enter');
  await page.locator('.note-mention', { hasText: '@Groceries list' }).waitFor();
  check((await menu.count()) === 0, 'the mention menu stays open after choosing');

  // The first item becomes a task; the other device receives the task and the link.
  const milkItem = page.locator('li[data-type="taskItem"]', { hasText: 'Buy milk' });
  await milkItem.hover();
  await milkItem.locator('button.note-task-convert').dispatchEvent('mousedown');
  await page.locator('li.is-task-linked', { hasText: 'Buy milk' }).waitFor();
  let taskId = '';
  await waitFor('the task reaches the other device', async () => {
    const rows = await device.db.query("SELECT id FROM tasks WHERE title = 'Buy milk' AND done_at IS NULL");
    taskId = typeof rows[0]?.id === 'string' ? rows[0].id : '';
    return taskId !== '';
  });
  await waitFor('the task link reaches the other device', async () => {
    const links = await device.db.query(
      "SELECT kind, to_type FROM links WHERE from_type = 'note' AND from_id = ? AND deleted_at IS NULL ORDER BY kind",
      [noteId],
    );
    return JSON.stringify(links) === JSON.stringify([{ kind: 'attached', to_type: 'task' }, { kind: 'mention', to_type: 'note' }]);
  });

  // Ticking the item completes the task everywhere: it is on Today, done.
  await milkItem.locator('input[type="checkbox"]').click();
  await waitFor('the task is completed on the other device', async () => {
    const rows = await device.db.query('SELECT done_at FROM tasks WHERE id = ?', [taskId]);
    return typeof rows[0]?.done_at === 'number';
  });
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Today' }).click();
  const onToday = page.getByRole('checkbox', { name: 'Complete Buy milk' });
  await onToday.waitFor();
  check((await onToday.getAttribute('aria-checked')) === 'true', 'the task is not done on Today');
  // Unticking it there unticks the item in the note.
  await onToday.click();
  await waitFor('the task reopens on the other device', async () => {
    const rows = await device.db.query('SELECT done_at FROM tasks WHERE id = ?', [taskId]);
    return rows[0]?.done_at === null;
  });
  await page.goto(`${origin}/notes/${noteId}`);
  await page.locator('li[data-type="taskItem"][data-checked="false"]', { hasText: 'Buy milk' }).waitFor();

  // Completing the task on the other device ticks the item in the note.
  await device.engine.write([{ table: 'tasks', row: { id: taskId, done_at: Date.now(), updated_at: Date.now() } }]);
  await page.locator('li[data-type="taskItem"][data-checked="true"]', { hasText: 'Buy milk' }).waitFor();

  // Second device: sees the text; what it types reaches the first.
  const second = await openProfile('second');
  await second.page.goto(`${origin}/notes/${noteId}`);
  await waitFor('the text reaches the second device', async () => {
    if ((await body(second.page).count()) === 0) return false;
    const text = await bodyText(second.page);
    return text.includes('Hello from the first device') && text.includes('Buy milk') && text.includes('@Groceries list');
  });
  await body(second.page).click();
  await second.page.keyboard.press('Control+End');
  await second.page.keyboard.type(' and more');
  await waitFor('the second device typing reaches the first', async () => (await bodyText(page)).includes('and more'));

  // Screenshots of the note page in both appearances.
  await body(page).click();
  await page.keyboard.press('Control+End');
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: path.join(artifacts, `note-page-chromium-${scheme}.png`) });
  }
  await page.keyboard.type(' /');
  await menu.waitFor();
  await page.screenshot({ path: path.join(artifacts, 'note-page-chromium-dark-slash-menu.png') });
  await page.keyboard.press('Escape');

  await longNote(page, longNoteId);

  check(first.errors.length === 0 && second.errors.length === 0, `page errors: ${[...first.errors, ...second.errors].join(' | ')}`);
}

try {
  await run();
  console.log('editor-browser: ok');
} catch (error) {
  // What each profile showed when the test stopped.
  for (const [index, page] of openPages.entries()) {
    await page.screenshot({ path: path.join(artifacts, `editor-browser-failure-${index + 1}.png`) }).catch(() => undefined);
    console.log(`profile ${index + 1} was at ${page.url()}`);
  }
  throw error;
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
