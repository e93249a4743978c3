// A new note and the "@" and "/" menus in Debian's Chromium against the local
// service (started by tests/e2e/editor-new-note-browser.sh with test token
// minting on). A device in Node shares the account and sees what the browser
// wrote through the service.
//
// "New note" followed at once by typing, with no wait for the note to show:
// the words land in the title, Enter moves on to the body, the page's own
// key bindings (quick add on "c", "g" sequences) never see the keys, and
// exactly one note is made. Then "@" and "/" typed in the body, with their
// menus open, are drawn once, as the note's document holds them. A note whose
// document cannot open (its code cannot be fetched) says what failed, and
// "Try again" opens it. Screenshots of the new note being typed and of the
// failure go to artifacts/.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { check, waitFor } from '../support/checks.mts';
import { browserSession, noteBody, openProfile, startNodeDevice } from '../support/browser.mts';

const session = browserSession('new-note');
const { origin } = session;
const artifacts = path.resolve('artifacts');
mkdirSync(artifacts, { recursive: true });

/** The text of the note body as the page draws it, and as the editor's document holds it, paragraph by paragraph. */
async function drawnAndHeld(page: Page): Promise<{ drawn: string[]; held: string[] }> {
  return (await page.evaluate(`(() => {
    const body = document.querySelector('[aria-label="Note body"]');
    const held = [];
    body.editor.state.doc.forEach((block) => held.push(block.textContent));
    return { drawn: [...body.children].map((child) => child.textContent), held };
  })()`)) as { drawn: string[]; held: string[] };
}

async function expectDrawnAsHeld(page: Page, what: string, expected: string[]): Promise<void> {
  let last = { drawn: [] as string[], held: [] as string[] };
  await waitFor(`${what}: the document holds ${JSON.stringify(expected)}`, async () => {
    last = await drawnAndHeld(page);
    return JSON.stringify(last.held) === JSON.stringify(expected);
  });
  check(
    JSON.stringify(last.drawn) === JSON.stringify(last.held),
    `${what}: drawn ${JSON.stringify(last.drawn)}, held ${JSON.stringify(last.held)}`,
  );
}

async function run(): Promise<void> {
  const device = await startNodeDevice(session);
  const now = Date.now();
  await device.engine.write([
    {
      table: 'areas',
      row: { id: '0190f5a4-0000-7000-8000-00000000a101', created_at: now, updated_at: now, name: 'Home', color: 'green', sort_key: '1' },
    },
    {
      table: 'notes',
      row: {
        id: '0190f5a4-0000-7000-8000-00000000e101',
        created_at: now,
        updated_at: now,
        title: 'Weekly plan',
        pinned: 0,
        source: 'local',
      },
    },
  ]);
  await waitFor('the device has pushed its rows', async () => (await device.db.query('SELECT count(*) AS n FROM outbox'))[0]?.n === 0);
  const deviceNotes = async () =>
    (await device.db.query('SELECT id, title FROM notes WHERE deleted_at IS NULL ORDER BY created_at')) as { id: string; title: string }[];

  const profile = await openProfile(session, 'new-note');
  const page = profile.page;
  await page.goto(`${origin}/notes`);
  const rows = page.locator('.notes-row');
  await waitFor('the note list shows the existing note', async () => (await rows.count()) === 1);

  // Typed at once after the click: nothing waits for the note to show.
  await page.locator('.notes-list-pane').getByRole('button', { name: 'New note' }).click();
  await page.keyboard.type('Groceries');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Milk');
  const title = page.getByLabel('Note title', { exact: true });
  await waitFor('the new note shows', async () => /\/notes\/[^/]+$/.test(page.url()) && (await title.count()) === 1);
  await waitFor('the title holds the typed words', async () => (await title.inputValue()) === 'Groceries');
  await expectDrawnAsHeld(page, 'the body after Enter', ['Milk']);
  check(await noteBody(page).evaluate((element) => element.contains(document.activeElement)), 'the caret is not in the body');
  check((await page.getByRole('dialog', { name: 'Quick add' }).count()) === 0, 'quick add opened while the title was typed');
  const newId = decodeURIComponent(page.url().split('/').at(-1) ?? '');
  await waitFor('the title reaches the other device', async () =>
    (await deviceNotes()).some((note) => note.id === newId && note.title === 'Groceries'),
  );
  const listed = await deviceNotes();
  check(listed.length === 2, `one note was to be made, the device holds ${JSON.stringify(listed.map((note) => note.title))}`);
  check((await rows.count()) === 2, `the note list shows ${await rows.count()} notes instead of 2`);

  // Screenshots of the new note being typed, at three widths, light and dark.
  await page.keyboard.type(' and eggs');
  for (const width of [800, 1280, 1920]) {
    await page.setViewportSize({ width, height: 820 });
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: path.join(artifacts, `new-note-chromium-${width}-${scheme}.png`) });
    }
  }
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.emulateMedia({ colorScheme: 'light' });

  // "@" and "/" with their menus open are drawn once.
  const menu = page.locator('.note-suggest[role="listbox"]');
  await page.keyboard.type(' @');
  await menu.waitFor();
  await expectDrawnAsHeld(page, 'the mention menu open', ['Milk and eggs @']);
  await page.keyboard.type('Wee');
  await menu.getByText('Weekly plan').waitFor();
  await expectDrawnAsHeld(page, 'the mention query', ['Milk and eggs @Wee']);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Enter');
  await page.keyboard.type('/');
  await menu.waitFor();
  await expectDrawnAsHeld(page, 'the slash menu open', ['Milk and eggs @Wee', '/']);
  await page.keyboard.type('hea');
  await waitFor('the slash menu narrows', async () => (await menu.locator('.note-suggest-item').count()) === 3);
  await expectDrawnAsHeld(page, 'the slash query', ['Milk and eggs @Wee', '/hea']);
  await page.keyboard.press('Escape');
  await page.keyboard.type(' x @');
  await menu.waitFor();
  await expectDrawnAsHeld(page, 'a second mention menu', ['Milk and eggs @Wee', '/hea x @']);

  check(profile.errors.length === 0, `page errors: ${profile.errors.join(' | ')}`);
  await openFailureChecks();
}

/**
 * A note whose document cannot open (the code of the note documents cannot
 * be fetched) shows what failed and "Try again", which opens it once the
 * code can be fetched again.
 */
async function openFailureChecks(): Promise<void> {
  const profile = await openProfile(session, 'open-failure');
  const page = profile.page;
  const documentsCode = /\/assets\/notes-[A-Za-z0-9_-]{8}\.js$/;
  // The notes are in the page's own database first, then the page starts again without that code.
  await page.goto(`${origin}/notes`);
  await waitFor('the notes reach the page', async () => (await page.locator('.notes-row').count()) === 2);
  await page.route(documentsCode, (route) => route.abort());
  await page.goto(`${origin}/notes/0190f5a4-0000-7000-8000-00000000e101`);
  const failure = page.getByRole('alert').filter({ hasText: 'This note could not be opened.' });
  await failure.waitFor();
  for (const width of [800, 1280, 1920]) {
    await page.setViewportSize({ width, height: 820 });
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: path.join(artifacts, `note-open-failure-chromium-${width}-${scheme}.png`) });
    }
  }
  await page.unroute(documentsCode);
  await failure.getByRole('button', { name: 'Try again' }).click();
  await noteBody(page).waitFor();
  check((await page.getByLabel('Note title', { exact: true }).inputValue()) === 'Weekly plan', 'the note opened again is another');
}

try {
  await run();
  console.log('editor-new-note-browser: ok');
} catch (error) {
  for (const [index, page] of session.pages.entries()) {
    await page.screenshot({ path: path.join(artifacts, `editor-new-note-failure-${index + 1}.png`) }).catch(() => undefined);
    console.log(`profile ${index + 1} was at ${page.url()}`);
  }
  throw error;
} finally {
  await session.close();
}
