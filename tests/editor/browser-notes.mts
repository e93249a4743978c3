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
// its own typing reaches the first. A note of a few screens is whole in the
// accessibility tree. A long note of mixed blocks behaves like a short one:
// right after it opens, the accessibility tree holds the headings and
// checkboxes on the screen; the browser's own find bar (in a browser window on the test's
// display) reaches its last block and the text of a closed toggle, which
// opens, and a toggle's button says whether it is open; a click far
// down puts the caret under the pointer, the block typed in keeps its lines
// inside its box as they grow and shrink, Shift+click extends the selection,
// Ctrl+End goes to the end, and both devices typing in it converge. In a
// paragraph of 150,000 characters, drawn in pieces, typing, selecting and
// copying across a cut, find in page and undo work as in a short one.
// Screenshots of the note page in light and dark go to artifacts/.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import * as Y from 'yjs';
import type { TestWindow } from '../integration/support/device';
import { check, waitFor } from '../support/checks.mts';
import { typeKeys, xdotool } from '../support/keys.mts';
import { scaled } from '../support/wait';
import {
  browserSession,
  mixedNoteHtml,
  noteBody,
  openProfile as openSignedInProfile,
  pasteIntoNote,
  startNodeDevice,
} from '../support/browser.mts';

const session = browserSession('editor');
const { origin } = session;
const artifacts = path.resolve('artifacts');
mkdirSync(artifacts, { recursive: true });
const openProfile = (name: string, options: { headless?: boolean } = {}) =>
  openSignedInProfile(session, `editor-${name}`, undefined, options);
const startDevice = () => startNodeDevice(session);

const body = noteBody;
const bodyText = (page: Page) => body(page).innerText();

const longNoteBlocks = 2000;
const longNote = mixedNoteHtml(longNoteBlocks);
/** Block i of the long note (see mixedNoteHtml), a paragraph when i % 10 is 0, 2, 4, 6, 8 or 9. */
const block = (page: Page, index: number) => body(page).locator(':scope > *', { hasText: new RegExp(`^Block ${index} `) });
/**
 * Block i's text as the note holds it (the page's rendered text of a block
 * off screen, which the browser does not lay out, is not that).
 */
const blockText = async (page: Page, index: number) => (await block(page, index).textContent()) ?? '';

/** The page's accessibility tree as Chromium builds it: the names of the nodes of a role whose name starts with `prefix`. */
async function accessibleNames(page: Page, role: string, prefix = ''): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as {
    nodes: { role?: { value: string }; name?: { value: string }; ignored: boolean }[];
  };
  await cdp.detach();
  return nodes
    .filter((node) => !node.ignored && node.role?.value === role && (node.name?.value ?? '').startsWith(prefix))
    .map((node) => node.name?.value ?? '');
}

const accessibleCount = async (page: Page, role: string, prefix = '') => (await accessibleNames(page, role, prefix)).length;

/**
 * Window coordinates of the left edge of the first `word` in the block's
 * text, scrolled into view, once the page has drawn it there: blocks off
 * screen are laid out only when they come into view, so the blocks around it
 * take their real heights a frame after the scroll, as a user sees them.
 */
async function wordAt(page: Page, index: number, word: string): Promise<{ x: number; y: number }> {
  // (Given as text: the test runner's compiler would add helpers the page lacks.)
  const measure = `(() => {
    const word = ${JSON.stringify(word)};
    const element = [...document.querySelector('[aria-label="Note body"]').children].find((child) => child.textContent.startsWith('Block ${index} '));
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const offset = node.data.indexOf(word);
      if (offset < 0) continue;
      const range = document.createRange();
      range.setStart(node, offset);
      range.setEnd(node, offset + 1);
      const rect = range.getBoundingClientRect();
      return { x: rect.left + 1, y: rect.top + rect.height / 2 };
    }
    return null;
  })()`;
  const frames = 'new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))';
  let at: { x: number; y: number } | null = null;
  await waitFor(`"${word}" in block ${index} stays in place on screen`, async () => {
    await block(page, index).scrollIntoViewIfNeeded();
    const before = (await page.evaluate(measure)) as typeof at;
    await page.evaluate(frames);
    at = (await page.evaluate(measure)) as typeof at;
    return before !== null && at !== null && before.x === at.x && before.y === at.y;
  });
  check(at, `"${word}" is not in block ${index}`);
  return at as unknown as { x: number; y: number };
}

/**
 * The height of block i's lines of text and whether its box ends with them
 * (within half a line: the line's spacing), neither cutting the last line
 * off nor leaving a gap under it.
 */
async function linesInBox(page: Page, index: number): Promise<{ lines: number; lineHeight: number; fits: boolean }> {
  return (await page.evaluate(`(() => {
    const element = [...document.querySelector('[aria-label="Note body"]').children].find((child) => child.textContent.startsWith('Block ${index} '));
    const range = document.createRange();
    range.selectNodeContents(element);
    const lines = range.getBoundingClientRect();
    const box = element.getBoundingClientRect();
    const lineHeight = parseFloat(getComputedStyle(element).lineHeight);
    return { lines: lines.height, lineHeight, fits: Math.abs(box.bottom - lines.bottom) < lineHeight / 2 };
  })()`)) as { lines: number; lineHeight: number; fits: boolean };
}

/**
 * Looks for `text` with the browser's own find bar, as a user would (Ctrl+F,
 * the text, Enter), in the one browser window on the display, until
 * `found` holds; then closes the bar. The page's focus is taken out of the
 * note first: keys that reach the page before the bar is open type nothing.
 * The text is typed with the display's key repeat held back (typeKeys):
 * a key the load holds down past the repeat delay would come again, and the
 * bar would look for text the note does not have.
 */
async function findInPage(page: Page, text: string, what: string, found: () => Promise<boolean>): Promise<void> {
  await page.evaluate('document.activeElement && document.activeElement.blur()');
  // The search walks every window of the display and fails on one closed
  // while it looks (the browser makes and closes windows of its own): it is
  // made again.
  await waitFor('the browser window is active', async () => {
    await xdotool('search', '--sync', '--onlyvisible', '--class', 'chromium', 'windowactivate', '--sync');
    return true;
  });
  await waitFor(`the find bar finds ${what}`, async () => {
    await xdotool('key', 'ctrl+f');
    await xdotool('key', 'ctrl+a');
    await typeKeys(text, 10);
    await xdotool('key', 'Return');
    try {
      await waitFor(`${what} is found`, found, scaled(5_000));
      return true;
    } catch {
      await xdotool('key', 'Escape');
      return false;
    }
  });
  await xdotool('key', 'Escape');
}

/** Whether block i is drawn (nothing of it left undrawn) and on screen. */
const drawnOnScreen = (page: Page, index: number) =>
  page.evaluate(`(() => {
    const element = [...document.querySelector('[aria-label="Note body"]').children].find((child) => child.textContent.startsWith('Block ${index} '));
    if (!element || element.matches('[hidden]') || element.querySelector('[hidden="until-found"]:not([data-type="detailsContent"])')) return false;
    const box = element.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight;
  })()`) as Promise<boolean>;

/**
 * In a long note opened in a browser window: its toggles' buttons say
 * whether they are open, and the find bar reaches the last block and the
 * text inside a closed toggle far down, which it opens.
 */
async function findChecks(id: string): Promise<void> {
  const { page, errors } = await openProfile('finder', { headless: false });
  await page.goto(`${origin}/notes/${id}`);
  await waitFor('every block is in the page', async () => (await body(page).locator(':scope > *').count()) === longNoteBlocks);
  const toggle = (index: number) => block(page, index).locator(':scope > button');
  check((await toggle(5).getAttribute('aria-expanded')) === 'false', 'a closed toggle does not say it is closed');
  await toggle(5).click();
  await waitFor('the opened toggle says it is open', async () => (await toggle(5).getAttribute('aria-expanded')) === 'true');

  const last = longNoteBlocks - 1;
  await findInPage(page, `Block ${last} paragraph`, 'the last block', () => drawnOnScreen(page, last));
  const far = 1995;
  await findInPage(page, `Inside ${far}`, 'the text inside a closed toggle far down', async () => {
    const open = await block(page, far).evaluate((element) => element.classList.contains('is-open'));
    return open && (await toggle(far).getAttribute('aria-expanded')) === 'true';
  });
  check(await block(page, far).locator('[data-type="detailsContent"]').isVisible(), 'the toggle opened by find shows its content');
  await waitFor('the toggle opened by find is drawn on screen', () => drawnOnScreen(page, far));
  check(errors.length === 0, `page errors: ${errors.join(' | ')}`);
}

/**
 * A note of a few screens, shorter than a long note, is whole in the
 * accessibility tree: every block's text is there, also far below the
 * screen, for "read all" and a screen reader's search.
 */
async function wholeNoteChecks(page: Page, id: string): Promise<void> {
  const blocks = 150;
  const note = mixedNoteHtml(blocks);
  await page.goto(`${origin}/notes/${id}`);
  await body(page).click();
  await pasteIntoNote(page, note.html, 'x');
  await waitFor('the note is pasted', async () => (await body(page).locator(':scope > *').count()) === blocks);
  await page.keyboard.press('Control+Home');
  // (The notes list's snippets hold a block's text too.)
  let missing: number[] = [];
  await waitFor("every block's text is in the accessibility tree", async () => {
    const named = new Set((await accessibleNames(page, 'StaticText', 'Block ')).map((name) => Number(name.split(' ')[1])));
    missing = Array.from({ length: blocks }, (_, i) => i).filter((i) => !named.has(i));
    return missing.length === 0;
  }).catch((error: Error) => {
    throw new Error(`${error.message} (missing blocks ${missing.slice(0, 10).join(', ')} of ${missing.length})`);
  });
}

/**
 * A long note of mixed blocks (headings, checklists, toggles, tables,
 * paragraphs of one to many lines), pasted, stored, opened again and used
 * as a user would, on two devices at once.
 */
async function longNoteChecks(page: Page, second: Page, device: TestWindow, id: string): Promise<void> {
  await page.goto(`${origin}/notes/${id}`);
  await body(page).click();
  await pasteIntoNote(page, longNote.html, 'x');
  await waitFor('the long note is pasted', async () => (await body(page).locator(':scope > *').count()) === longNoteBlocks, 60_000);
  const copy = await device.engine.openNote(id);
  await waitFor('the long note reaches the service', () => copy.doc.getXmlFragment('default').length === longNoteBlocks, 60_000);

  // Opened again from what was stored: the first blocks show first, then
  // every block is in the page and in the accessibility tree at once.
  await page.reload();
  await block(page, 0).waitFor();
  await waitFor('every block is in the page', async () => (await body(page).locator(':scope > *').count()) === longNoteBlocks);
  // The blocks on the screen are in the accessibility tree (the far ones
  // join it as they are drawn).
  await waitFor('the first heading and checkbox are in the accessibility tree', async () => {
    const headings = await accessibleNames(page, 'heading', 'Block 1 ');
    return headings.length === 1 && (await accessibleCount(page, 'checkbox')) > 0;
  });
  const last = longNoteBlocks - 1;
  // A click far down puts the caret under the pointer.
  const far = 1750;
  const farText = await blockText(page, far);
  const point = await wordAt(page, far, ' of ');
  await page.mouse.click(point.x, point.y);
  await page.keyboard.type('Typed far down.');
  await waitFor('the typed text shows', async () => (await blockText(page, far)).includes('Typed far down.'));
  const expected = farText.replace(' of ', 'Typed far down. of ');
  check((await blockText(page, far)) === expected, `the typed text is not where the click was: ${await blockText(page, far)}`);
  // Pictures of the long note far down (far blocks undrawn) at three widths.
  const viewport = page.viewportSize();
  for (const width of [800, 1280, 1920]) {
    await page.setViewportSize({ width, height: 900 });
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: path.join(artifacts, `long-note-chromium-${width}-${scheme}.png`) });
    }
  }
  if (viewport) await page.setViewportSize(viewport);

  // The box of the block being typed in follows its lines as they come and
  // go: a paragraph grown by a few lines, then back by undo.
  await page.keyboard.insertText(' A sentence long enough to wrap onto more lines.'.repeat(12));
  await waitFor('the typed block is a few lines taller and its box holds them', async () => {
    const box = await linesInBox(page, far);
    return box.lines > 3 * box.lineHeight && box.fits;
  });
  // A narrower page wraps them onto more lines, which the box still holds.
  const grown = await linesInBox(page, far);
  const size = page.viewportSize()!;
  await page.setViewportSize({ width: 560, height: size.height });
  await waitFor('the block wrapped narrower holds its lines', async () => {
    const box = await linesInBox(page, far);
    return box.lines > grown.lines && box.fits;
  });
  await page.setViewportSize(size);
  await page.keyboard.press('Control+z');
  await waitFor('the block is back to its lines and its box to them', async () => {
    const box = await linesInBox(page, far);
    return box.lines < 2 * box.lineHeight && box.fits;
  });

  // Shift+click extends the selection from there to another far block.
  const from = await wordAt(page, 1500, 'Block 1500');
  await page.mouse.click(from.x, from.y);
  const to = await wordAt(page, 1900, 'Block 1900');
  await page.keyboard.down('Shift');
  await page.mouse.click(to.x, to.y);
  await page.keyboard.up('Shift');
  const selected = (await page.evaluate('getSelection().toString()')) as string;
  check(
    selected.startsWith('Block 1500 ') && selected.includes('Block 1899 '),
    `Shift+click did not extend the selection: ${selected.slice(0, 80)}`,
  );

  // Ctrl+End goes to the end of the note.
  await block(page, 2).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' At the end.');
  await waitFor('Ctrl+End typed at the end', async () => (await blockText(page, last)).endsWith(' At the end.'));

  // Two devices typing in the long note at once converge.
  await second.goto(`${origin}/notes/${id}`);
  await waitFor(
    'the long note reaches the second device',
    async () => (await block(second, last).count()) === 1 && (await blockText(second, last)).endsWith(' At the end.'),
  );
  await block(page, 400).click();
  await block(second, 1600).click();
  const typing = [page.keyboard.type(' first device'), second.keyboard.type(' second device')];
  await Promise.all(typing);
  const text = async (p: Page) => ((await body(p).textContent()) ?? '').trim();
  await waitFor('both devices hold the same note', async () => {
    const [a, b] = [await text(page), await text(second)];
    return a === b && a.includes(' first device') && a.includes(' second device');
  });
  await waitFor('the note held by the service has both', () => {
    const held = copy.doc.getXmlFragment('default').toString();
    return held.includes(' first device') && held.includes(' second device');
  });
  copy.release();
}

/** The text nodes of the note's first paragraph and where a caret or selection lands, as the page draws them. */
const paragraphScript = `
window.__paragraph = () => document.querySelector('[aria-label="Note body"] > p');
window.__textAt = (offset) => {
  const walker = document.createTreeWalker(window.__paragraph(), NodeFilter.SHOW_TEXT);
  let rest = offset;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (rest <= node.length) return [node, rest];
    rest -= node.length;
  }
  throw new Error('no text at ' + offset);
};
window.__select = (from, to) => {
  const [anchor, anchorOffset] = window.__textAt(from);
  const [head, headOffset] = window.__textAt(to);
  document.querySelector('[aria-label="Note body"]').focus();
  getSelection().setBaseAndExtent(anchor, anchorOffset, head, headOffset);
};
window.__cutEnd = () => {
  // Where the text drawn around the caret ends: the start of the piece after it.
  const paragraph = window.__paragraph();
  const after = [...paragraph.querySelectorAll('.note-piece')].at(-1);
  const range = document.createRange();
  range.setStart(paragraph, 0);
  range.setEndBefore(after);
  return range.toString().length;
};
window.__copied = null;
window.addEventListener('copy', (event) => { window.__copied = event.clipboardData.getData('text/plain'); });
`;

/**
 * A note of one paragraph of 150,000 characters, drawn in pieces around the
 * caret: typing lands at the caret, the arrow keys and a selection cross the
 * cut between pieces, a copy of such a selection holds exactly its text,
 * find in page reaches text in a piece off screen, and undo takes the typing
 * back.
 */
async function longParagraphChecks(page: Page, device: TestWindow, id: string): Promise<void> {
  const words = Array.from({ length: 22_000 }, (_, i) => `w${i}`).join(' ');
  const whole = `Long paragraph ${words}`;
  await page.goto(`${origin}/notes/${id}`);
  await body(page).click();
  await pasteIntoNote(page, `<p>${whole}</p>`, whole);
  await waitFor('the long paragraph is pasted', async () => ((await body(page).textContent()) ?? '').length === whole.length, 60_000);
  await page.evaluate(paragraphScript);
  const text = async () => (await page.evaluate('window.__paragraph().textContent')) as string;

  // Typing in the middle.
  const middle = whole.indexOf(' w11000 ') + 1;
  await page.evaluate(`window.__select(${middle}, ${middle})`);
  await page.keyboard.type('typed ');
  const typed = `${whole.slice(0, middle)}typed ${whole.slice(middle)}`;
  await waitFor('the typing shows at the caret', async () => (await text()) === typed);
  const pieces = await page.locator('.note-piece').count();
  check(pieces === 2, `the long paragraph is drawn in ${pieces + 1} pieces instead of 3`);

  // Shift+Right across the cut after the caret's text selects the characters it passes.
  const cut = (await page.evaluate('window.__cutEnd()')) as number;
  check(cut > middle && cut < typed.length, `no cut after the caret: ${cut}`);
  await page.evaluate(`window.__select(${cut - 3}, ${cut - 3})`);
  for (let i = 0; i < 6; i += 1) await page.keyboard.press('Shift+ArrowRight');
  const across = (await page.evaluate('getSelection().toString()')) as string;
  check(across === typed.slice(cut - 3, cut + 3), `Shift+Right across the cut selected "${across}"`);

  // A selection from the caret's text into the piece after it copies exactly its text.
  await page.evaluate(`window.__select(${cut - 40}, ${cut + 2000})`);
  await page.keyboard.press('Control+c');
  await waitFor('the copy is made', async () => (await page.evaluate('window.__copied')) !== null);
  const copied = (await page.evaluate('window.__copied')) as string;
  check(copied === typed.slice(cut - 40, cut + 2000), `the copy across the cut differs: ${copied.slice(0, 60)}`);

  // Find in page reaches text far in the piece after.
  check(await page.evaluate('window.find("w21990 w21991")'), 'find in page misses text in a piece off screen');

  // Undo takes the typing back (with the typing and the paste before it
  // that came within the undo step's time), the page showing the note as
  // the service holds it.
  const later = typed.indexOf(' w21000 ') + 1;
  await page.evaluate(`window.__select(${later}, ${later})`);
  await page.keyboard.type('again ');
  await waitFor('the second typing shows', async () => (await text()) === `${typed.slice(0, later)}again ${typed.slice(later)}`);
  const copy = await device.engine.openNote(id);
  const held = () => {
    const paragraph = copy.doc.getXmlFragment('default').get(0);
    return paragraph instanceof Y.XmlElement ? paragraph.toArray().join('') : '';
  };
  await page.keyboard.press('Control+z');
  await waitFor('undo takes the typing back', async () => {
    const shown = await text();
    return !shown.includes('again ') && shown === held();
  });
  copy.release();
}

async function run(): Promise<void> {
  const device = await startDevice();
  const now = Date.now();
  const noteId = '0190f5a4-0000-7000-8000-00000000e001';
  const longNoteId = '0190f5a4-0000-7000-8000-00000000e003';
  const wholeNoteId = '0190f5a4-0000-7000-8000-00000000e005';
  const longParagraphId = '0190f5a4-0000-7000-8000-00000000e004';
  // An area keeps new profiles from being sent to the first-run page.
  await device.engine.write([
    {
      table: 'areas',
      row: { id: '0190f5a4-0000-7000-8000-00000000a001', created_at: now, updated_at: now, name: 'Home', color: 'green', sort_key: '1' },
    },
    { table: 'notes', row: { id: noteId, created_at: now, updated_at: now, title: 'Weekly plan', pinned: 0, source: 'local' } },
    {
      table: 'notes',
      row: {
        id: '0190f5a4-0000-7000-8000-00000000e002',
        created_at: now,
        updated_at: now + 1,
        title: 'Groceries list',
        pinned: 0,
        source: 'local',
      },
    },
    { table: 'notes', row: { id: longNoteId, created_at: now, updated_at: now - 1, title: 'Long note', pinned: 0, source: 'local' } },
    {
      table: 'notes',
      row: { id: longParagraphId, created_at: now, updated_at: now - 2, title: 'Long paragraph', pinned: 0, source: 'local' },
    },
    { table: 'notes', row: { id: wholeNoteId, created_at: now, updated_at: now - 3, title: 'Few screens', pinned: 0, source: 'local' } },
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
    return (
      JSON.stringify(links) ===
      JSON.stringify([
        { kind: 'attached', to_type: 'task' },
        { kind: 'mention', to_type: 'note' },
      ])
    );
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

  await wholeNoteChecks(page, wholeNoteId);
  await longNoteChecks(page, second.page, device, longNoteId);
  await findChecks(longNoteId);
  await longParagraphChecks(page, device, longParagraphId);

  check(first.errors.length === 0 && second.errors.length === 0, `page errors: ${[...first.errors, ...second.errors].join(' | ')}`);
}

try {
  await run();
  console.log('editor-browser: ok');
} catch (error) {
  // What each profile showed when the test stopped.
  for (const [index, page] of session.pages.entries()) {
    await page.screenshot({ path: path.join(artifacts, `editor-browser-failure-${index + 1}.png`) }).catch(() => undefined);
    console.log(`profile ${index + 1} was at ${page.url()}`);
  }
  throw error;
} finally {
  await session.close();
}
