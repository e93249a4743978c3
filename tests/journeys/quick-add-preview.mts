// What the quick-add preview says in the browser build, typed into the real
// dialog: the cases it reports as not understood (an area that does not
// exist, dates in forms the grammar does not read, a mistyped day) and the
// range rule, where a start without AM/PM takes the marker that puts it
// before the end. The signed-in planner has one area, "Work".
import type { Page } from 'playwright-core';
import { pass, waitUntil } from './browser.mts';

// Text typed; what the preview line ends with; what it says was not understood.
const cases: [string, RegExp, string][] = [
  ['Call mum #Family', / · Task · #Family$/, 'No area named Family'],
  ['Call mum #work', / · Task · #work$/, ''],
  ['Dinner 28/12', /^Dinner 28\/12 {2}· {2}Task$/, 'Not understood: 28/12'],
  ['Party 15 Dec 8pm', / · Event · \w{3} \d{1,2} · 8 PM – 9 PM$/, 'Not understood: 15 Dec'],
  ['Dentist tomorow', /^Dentist tomorow {2}· {2}Task$/, 'Not understood: tomorow'],
  ['Gym firday #Gym', / · #Gym$/, 'No area named Gym · Not understood: firday'],
  ['Meeting 11-1pm', /^Meeting {2}· {2}Event · \w{3} \d{1,2} · 11 AM – 1 PM$/, ''],
  ['Meeting 3-4pm', / · 3 PM – 4 PM$/, ''],
  ['Meeting 11:30-12pm', / · 11:30 AM – 12 PM$/, ''],
  ['Meeting 10-11am', / · 10 AM – 11 AM$/, ''],
  ['Meeting 12-12am', / · 12 AM – 1 AM$/, ''],
];

export async function checkQuickAddPreview(page: Page): Promise<void> {
  await page.keyboard.press('c');
  const field = page.getByRole('textbox', { name: 'Quick add' });
  const dialog = page.getByRole('dialog');
  for (const [text, preview, problem] of cases) {
    await field.fill(text);
    await waitUntil(`the preview of "${text}" reads ${preview} and says "${problem}"`, async () => {
      const [line, said] = await Promise.all([dialog.locator('.quick-add-preview').innerText(), dialog.getByRole('status').innerText()]);
      return preview.test(line) && said.trim() === problem;
    });
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  pass(`the quick-add preview says what it did not understand and applies the range rule (${cases.length} cases)`);
}
