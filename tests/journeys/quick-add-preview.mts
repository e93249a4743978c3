// What the quick-add preview says in the browser build, typed into the real
// dialog: the cases it reports as not understood (an area that does not
// exist, left out of the description, dates and times in forms the grammar
// does not read, a mistyped day), and that Enter then asks before filing;
// the range rule, where a start without AM/PM takes the marker that makes
// the shorter range and an end before the start is on the next day. The signed-in planner has
// one area, "Work".
import type { Page } from 'playwright-core';
import { check, pass, waitUntil } from './browser.mts';

// Text typed; the title and the description the preview shows (the title,
// a spaced middle dot, the description); what it says was not understood.
const day = String.raw`\w{3} \d{1,2}`;
const cases: [string, RegExp, string][] = [
  ['Call mum #Family', /^Call mum {2}· {2}Task$/, 'No area named Family'],
  ['Call mum #work', /^Call mum {2}· {2}Task · #work$/, ''],
  ['Dinner 28/12', /^Dinner 28\/12 {2}· {2}Task$/, 'Not understood: 28/12'],
  ['Party 15 Dec 8pm', /^Party {2}· {2}Event · Dec 15 · 8 PM – 9 PM$/, ''],
  ['Lunch 12-1', /^Lunch 12-1 {2}· {2}Task$/, 'Not understood: 12-1'],
  ['Plan trip next week', /^Plan trip next week {2}· {2}Task$/, 'Not understood: next week'],
  ['Monitor logs', /^Monitor logs {2}· {2}Task$/, ''],
  ['Late show 11pm-1am', new RegExp(`^Late show {2}· {2}Event · ${day} · 11 PM – 1 AM$`), ''],
  ['Standup 9.30am', new RegExp(`^Standup {2}· {2}Event · ${day} · 9:30 AM – 10:30 AM$`), ''],
  ['Dentist tomorow', /^Dentist tomorow {2}· {2}Task$/, 'Not understood: tomorow'],
  ['Gym firday #Gym', /^Gym firday {2}· {2}Task$/, 'No area named Gym · Not understood: firday'],
  ['Meeting 11-1pm', new RegExp(`^Meeting {2}· {2}Event · ${day} · 11 AM – 1 PM$`), ''],
  ['Meeting 3-4pm', new RegExp(`^Meeting {2}· {2}Event · ${day} · 3 PM – 4 PM$`), ''],
  ['Meeting 11:30-12pm', new RegExp(`^Meeting {2}· {2}Event · ${day} · 11:30 AM – 12 PM$`), ''],
  ['Meeting 10-11am', new RegExp(`^Meeting {2}· {2}Event · ${day} · 10 AM – 11 AM$`), ''],
  ['Meeting 12-12am', new RegExp(`^Meeting {2}· {2}Event · ${day} · 12 AM – 1 AM$`), ''],
];

export async function checkQuickAddPreview(page: Page): Promise<void> {
  await page.keyboard.press('c');
  const field = page.getByRole('textbox', { name: 'Quick add' });
  await field.waitFor();
  const dialog = page.getByRole('dialog').filter({ has: field });
  for (const [text, preview, problem] of cases) {
    await field.fill(text);
    const shown = () =>
      Promise.all([dialog.locator('.quick-add-preview').textContent(), dialog.locator('.quick-add-problem').textContent()]);
    await waitUntil(`the preview of "${text}" reads ${preview} and says "${problem}"`, async () => {
      const [line, said] = await shown();
      return preview.test(line ?? '') && (said ?? '').trim() === problem;
    }).catch(async (failure: Error) => {
      throw new Error(`${failure.message}; it shows ${JSON.stringify(await shown())}`);
    });
  }
  // Enter on text not understood files nothing at first, and says so.
  await field.fill('Dentist tomorow');
  await field.press('Enter');
  await waitUntil('the first Enter asks for a second', async () =>
    ((await dialog.locator('.quick-add-problem').textContent()) ?? '').endsWith('Press Enter again to add it as shown'),
  );
  check((await dialog.count()) === 1, 'the first Enter on text not understood closed quick add');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  pass(`the quick-add preview says what it did not understand and applies the range rule (${cases.length} cases)`);
}
