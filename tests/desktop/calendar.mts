// The planner screens in the real desktop program (started by
// tests/e2e/calendar-desktop.sh with the local service, test token minting
// on, the zone in TZ and the downloads folder in HOST_DOWNLOADS): another
// device fills the account, this one signs in; the local backup lands in the
// downloads folder as a valid file and the page says where it went; the
// calendar, notes, trash, settings and first-run pages are photographed in
// light and dark (artifacts/), and every screen at 800, 1280 and 1920 px
// (artifacts/screens/desktop-*.png).
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import {
  artifacts,
  check,
  clickButton,
  desktopGo,
  inMain,
  pass,
  screenshot,
  seedAccount,
  setTheme,
  signIn,
  waitInMain,
  windowField,
  windowId,
  xdotool,
} from './driver.mts';

const zone = process.env.TZ ?? '';
const downloads = process.env.HOST_DOWNLOADS ?? '';
check(zone && downloads, 'TZ and HOST_DOWNLOADS are not set');
const email = `calendar-desktop-${process.pid}@example.com`;

// Another device fills the account before this one signs in.
await seedAccount(email, zone);

/**
 * Pictures of the screen at 800, 1280 and 1920 px in light and dark, as
 * artifacts/screens/desktop-<name>-<width>-<theme>.png, once the page shows
 * what `selector` finds. The window goes back to its own size after.
 */
async function shootWidths(name: string, selector: string): Promise<void> {
  await waitInMain(`${name} shows ${selector}`, `return !!document.querySelector('${selector}')`);
  const id = await windowId('Quillory');
  const [width, height] = [await windowField('main', 'width'), await windowField('main', 'height')];
  mkdirSync(path.join(artifacts, 'screens'), { recursive: true });
  for (const wide of [800, 1280, 1920]) {
    await xdotool('windowsize', id, String(wide), '900');
    await waitInMain(`the window takes the width ${wide}`, `return window.innerWidth === ${wide}`);
    // The pointer rests in the window's corner, so no row shows its hover.
    await xdotool('mousemove', '--window', id, String(wide - 2), '898');
    for (const theme of ['light', 'dark'] as const) {
      await setTheme('main', theme);
      await screenshot('Quillory', `screens/desktop-${name}-${wide}-${theme}.png`);
    }
  }
  await setTheme('main', null);
  await xdotool('windowsize', id, width, height);
  await waitInMain('the window takes its own width again', `return window.innerWidth === ${width}`);
}

await shootWidths('sign-in', 'form.sign-in');
await signIn(email);
await waitInMain(
  'the main window signs in and syncs the area "Work"',
  "return [...document.querySelectorAll('.sidebar-label')].some((l) => l.textContent === 'Work')",
);

/** Photographs the screen in light and dark once the page shows what `selector` finds. */
async function shoot(name: string, selector: string): Promise<void> {
  await waitInMain(`${name} shows ${selector}`, `return !!document.querySelector('${selector}')`);
  for (const theme of ['light', 'dark'] as const) {
    await setTheme('main', theme);
    await screenshot('Quillory', `${name}-desktop-${theme}.png`);
  }
  await setTheme('main', null);
}

// ------------------------------------------------------------------ the local backup: saved in the downloads folder, reported on the page
await desktopGo('/settings/export');
await waitInMain(
  'the export tab shows',
  "return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Export local data')",
);
await clickButton('main', 'Export local data');
await waitInMain(
  'the page reports the saved backup',
  "return document.body.textContent.includes('Saved quillory-local-export.json in Downloads')",
);
const backup = path.join(downloads, 'quillory-local-export.json');
check(existsSync(backup), `no backup in the downloads folder: ${existsSync(downloads) ? readdirSync(downloads).join(', ') : 'no folder'}`);
const record = JSON.parse(readFileSync(backup, 'utf8')) as {
  schemaVersion: number;
  events: { title: string }[];
  notes: unknown[];
  areas: unknown[];
};
const titles = record.events
  .map((e) => e.title)
  .sort()
  .join(',');
check(
  record.schemaVersion === 1 && titles === 'Design review,Lunch,Team sync' && record.notes.length === 1 && record.areas.length === 1,
  `the backup in the downloads folder is not the planner's data: ${JSON.stringify(record).slice(0, 400)}`,
);
await clickButton('main', 'Export local data');
await waitInMain(
  'a second backup is saved beside the first',
  "return document.body.textContent.includes('Saved quillory-local-export (1).json in Downloads')",
);
pass('the local backup lands in the downloads folder as a valid file, a second one beside it');
await shoot('settings-export', '.settings-row');
// The desktop program offers its own settings tab.
await desktopGo('/settings/desktop');
await waitInMain(
  'the settings offer the Desktop tab',
  "return [...document.querySelectorAll('[aria-label=\"Settings section\"] [role=radio]')].map((r) => r.textContent).join() === 'Appearance,Account,Export,Devices,Desktop'",
);
await shoot('settings-desktop', '.settings-row');
await desktopGo('/settings/appearance');
await shoot('settings-appearance', '.settings-row');

// ------------------------------------------------------------------ the planner's screens
const today = new Intl.DateTimeFormat('en-CA', { timeZone: zone }).format(new Date());
await desktopGo('/calendar/', `/calendar/week/${today}`);
await shoot('calendar-week', '.grid-block');
await desktopGo(`/calendar/day/${today}`);
await shoot('calendar-day', '.grid-block');
await desktopGo(`/calendar/month/${today}`);
await shoot('calendar-month', '.month-chip');
await desktopGo('/notes');
await shoot('notes', '.notes-row');
await desktopGo('/trash');
await shoot('trash', '.empty-line');
await desktopGo('/onboarding');
await shoot('onboarding', '.onboarding');
pass('the planner screens are photographed in light and dark');

// ------------------------------------------------------------------ every screen at three widths
const openNote = async () => {
  await desktopGo('/notes');
  await waitInMain('the notes list shows', "return !!document.querySelector('.notes-row')");
  await inMain("document.querySelector('.notes-row').click(); return true");
};
const openArea = async () => {
  await inMain("[...document.querySelectorAll('.sidebar-label')].find((l) => l.textContent === 'Work').closest('a').click(); return true");
  await waitInMain('the area page opens', "return location.pathname.startsWith('/areas/')");
};
// Name, how to get there, what the page shows once it is there.
const everyScreen: [string, () => Promise<void>, string][] = [
  ['today', () => desktopGo('/today'), '.item-row'],
  ['upcoming', () => desktopGo('/upcoming'), '.item-row'],
  ['tasks', () => desktopGo('/tasks'), '.item-row'],
  ['calendar-week', () => desktopGo('/calendar/', `/calendar/week/${today}`), '.grid-block'],
  ['calendar-month', () => desktopGo(`/calendar/month/${today}`), '.month-chip'],
  ['note-open', openNote, '.note-editor .ProseMirror'],
  ['area', openArea, '.item-row'],
  ['settings', () => desktopGo('/settings/appearance'), '.settings-row'],
];
for (const [name, open, shown] of everyScreen) {
  await open();
  await shootWidths(name, shown);
}
pass('every screen is photographed at 800, 1280 and 1920 px in light and dark (artifacts/screens/desktop-*.png)');

// A narrow week: a block's time breaks after its dash rather than ending
// early, and the scroll bar takes room of its own beside the last day instead
// of lying over its blocks.
{
  await desktopGo('/calendar/', `/calendar/week/${today}`);
  await waitInMain('the week shows a block with its time', "return !!document.querySelector('.grid-block-time')");
  const id = await windowId('Quillory');
  const [width, height] = [await windowField('main', 'width'), await windowField('main', 'height')];
  await xdotool('windowsize', id, '800', '900');
  await waitInMain('the window takes the width 800', 'return window.innerWidth === 800');
  const layout = JSON.parse(
    String(
      await inMain(`
        const scroll = document.querySelector('.time-grid-scroll');
        const edge = scroll.getBoundingClientRect().left + scroll.clientWidth;
        return JSON.stringify({
          bar: scroll.offsetWidth - scroll.clientWidth,
          cut: [...document.querySelectorAll('.grid-block-time')].filter((t) => t.scrollWidth > t.clientWidth).map((t) => t.textContent),
          under: [...scroll.querySelectorAll('.grid-block')].filter((b) => b.getBoundingClientRect().right > edge).map((b) => b.textContent),
          // Per part of the grid (head, all-day row, hours): the left edge of its first day and the right edge of its last.
          edges: ['.time-grid-day', '.time-grid-allday-cell', '.time-grid-column'].map((selector) => {
            const days = document.querySelectorAll(selector);
            return [days[0].getBoundingClientRect().left, days[days.length - 1].getBoundingClientRect().right];
          }),
        });`),
    ),
  ) as { bar: number; cut: string[]; under: string[]; edges: [number, number][] };
  check(
    layout.bar > 0 && layout.cut.length === 0 && layout.under.length === 0,
    `at 800 px the week's blocks are cut or lie under the scroll bar: ${JSON.stringify(layout)}`,
  );
  const [head] = layout.edges;
  check(
    layout.edges.every(([left, right]) => Math.abs(left - head![0]) < 1 && Math.abs(right - head![1]) < 1),
    `at 800 px the week's head, all-day row and hours do not line up: ${JSON.stringify(layout.edges)}`,
  );
  await xdotool('windowsize', id, width, height);
  await waitInMain('the window takes its own width again', `return window.innerWidth === ${width}`);
  pass("at 800 px the week's block times are whole, the scroll bar keeps its own room and the day columns line up");
}

// The desktop window's own width and fonts: the week's block times are whole;
// the event form's date fields show the year whole, and a date field's month
// opens inside the window.
{
  await desktopGo('/calendar/', `/calendar/week/${today}`);
  await waitInMain('the week shows a block', "return !!document.querySelector('.grid-block')");
  const cutTimes = JSON.parse(
    String(
      await inMain(`
        return JSON.stringify([...document.querySelectorAll('.grid-block-time')]
          .filter((t) => t.scrollWidth > t.clientWidth).map((t) => t.textContent));`),
    ),
  ) as string[];
  check(cutTimes.length === 0, `the week's blocks cut their times: ${cutTimes.join(', ')}`);
  await inMain(
    "document.querySelector('.grid-block').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true",
  );
  await waitInMain('the event form opens', "return !!document.querySelector('.detail-panel .when-date input')");
  await shoot('detail-event', '.detail-panel .when-date input');
  const cut = JSON.parse(
    String(
      await inMain(`
        return JSON.stringify([...document.querySelectorAll('.detail-panel .when-date input')]
          .filter((input) => input.scrollWidth > input.clientWidth).map((input) => input.value));`),
    ),
  ) as string[];
  check(cut.length === 0, `the desktop event form cuts its dates: ${cut.join(', ')}`);
  await inMain("document.querySelector('.detail-panel .when-date button').click(); return true");
  await waitInMain('the month opens', "return !!document.querySelector('.month-picker')");
  await shoot('detail-event-month', '.month-picker');
  const edge = JSON.parse(
    String(
      await inMain(`
        const box = document.querySelector('.month-picker').closest('[role=dialog]').getBoundingClientRect();
        return JSON.stringify({ right: box.right, width: window.innerWidth });`),
    ),
  ) as { right: number; width: number };
  check(edge.right <= edge.width - 8, `the month of a date field runs to ${edge.right} in a window ${edge.width} px wide`);
  pass("the week's times are whole, and the event form shows its dates' years whole and its month inside the window");
}
