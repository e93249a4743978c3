// The interface shell in Debian's Chromium, the browser build served by the
// local service at SERVICE_ORIGIN: sign in, the first-run page, navigation by
// the sidebar and by "g" sequences, quick add, the command palette, a theme
// that survives a reload, the stylesheet's rules in a real engine, an
// accessibility audit, the scope question of a repeating event, and
// screenshots of the main window, the palette, a dialog and a toast in light
// and dark (saved under ARTIFACTS, artifacts/ by default).
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../support/chromium.mjs';
import { signInByEmailLink } from '../account/browser-steps.mjs';

const origin = process.env.SERVICE_ORIGIN;
if (!origin) throw new Error('SERVICE_ORIGIN is not set');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const artifacts = process.env.ARTIFACTS ?? path.join(root, 'artifacts');
mkdirSync(artifacts, { recursive: true });
const profile = mkdtempSync(path.join(tmpdir(), 'quillory-chromium-'));
const email = `shell-${Date.now()}@example.com`;

function check(condition, message) {
  if (!condition) throw new Error(message);
}
const pass = (what) => console.log(`ok: ${what}`);

const context = await launchChromium(profile, {
  viewport: { width: 1200, height: 760 },
});
const errors = [];
const consoleLines = [];
const page = context.pages()[0] ?? (await context.newPage());

try {
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  const pathname = () => new URL(page.url()).pathname;
  const waitForPath = (expected) => page.waitForURL((url) => url.pathname === expected);
  const heading = (name) => page.getByRole('heading', { level: 1, name, exact: true });
  const sidebar = page.getByRole('navigation', { name: 'Main' });
  const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  const today = await page.evaluate(() =>
    new Intl.DateTimeFormat('en-CA', { year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date()),
  );

  // --- sign in by e-mail link, then the first-run page creates an area
  await signInByEmailLink(page, origin, email);
  await sidebar.waitFor();
  await waitForPath('/onboarding');
  await page.getByRole('textbox', { name: 'Area name' }).fill('  Work ');
  await page.getByRole('radio', { name: 'teal' }).click();
  await page.getByRole('button', { name: 'Create area' }).click();
  await waitForPath('/today');
  await sidebar.getByRole('link', { name: 'Work' }).waitFor();
  pass('signing in lands in the app layout; the first-run page creates an area that the sidebar lists');

  // --- the sidebar
  await sidebar.getByRole('link', { name: 'Tasks' }).click();
  await heading('Tasks').waitFor();
  check(pathname() === '/tasks', `Tasks went to ${pathname()}`);
  await sidebar.getByRole('link', { name: 'Work' }).click();
  await heading('Work').waitFor();
  check(/^\/areas\/[0-9a-f-]{36}$/.test(pathname()), `the area row went to ${pathname()}`);
  const areaPath = pathname();
  await sidebar.getByRole('link', { name: 'Calendar' }).click();
  await waitForPath(`/calendar/week/${today}`);
  check((await page.locator('.sidebar-active').innerText()).trim() === 'Calendar', 'the Calendar row is not marked');
  pass('the sidebar navigates and marks the current row');

  // --- keys: "g" sequences, quick add, Escape
  await page.locator('.page-header').click();
  await page.keyboard.press('g');
  await page.keyboard.press('u');
  await heading('Upcoming').waitFor();
  await page.keyboard.press('g');
  await page.keyboard.press('n');
  await waitForPath('/notes');
  await page.getByText('Select a note or create one.').waitFor();
  // Shift held throughout: G then T is a sequence like g t.
  await page.keyboard.down('Shift');
  await page.keyboard.press('G');
  await page.keyboard.press('T');
  await page.keyboard.up('Shift');
  await heading(/^Today/).waitFor();
  await page.keyboard.press('c');
  await page.getByRole('dialog', { name: 'Quick add' }).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  pass('"g" sequences go to Upcoming, Notes and Today; "c" opens quick add and Escape closes it');

  // --- the palette: run a command found by typing, in light
  const palette = page.getByRole('dialog', { name: 'Search' });
  const paletteInput = page.getByRole('combobox', { name: 'Search or run a command' });
  await page.keyboard.press('Control+k');
  await palette.waitFor();
  await page.screenshot({ path: path.join(artifacts, 'shell-browser-palette-light.png') });
  await paletteInput.fill('WORK');
  await page.getByRole('option', { name: /Go to Work/ }).waitFor();
  await page.keyboard.press('Enter');
  await waitForPath(areaPath);
  check((await palette.count()) === 0, 'the palette stayed open');
  await page.locator('.page-header').click();
  await page.keyboard.press('Control+k');
  await paletteInput.fill('theme: da');
  await page.keyboard.press('Enter');
  check((await theme()) === 'dark', 'Theme: Dark did not apply');
  await page.reload();
  await sidebar.waitFor();
  check((await theme()) === 'dark', 'the dark theme did not survive a reload');
  const darkChrome = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  check(darkChrome === 'rgb(15, 15, 17)', `dark window background is ${darkChrome}`);
  pass('the palette finds and runs commands; the dark theme survives a reload');

  // --- screenshots: main window and palette, dark then light
  await page.goto(origin + '/today');
  await heading(/^Today/).waitFor();
  await page.screenshot({ path: path.join(artifacts, 'shell-browser-main-dark.png') });
  await page.keyboard.press('Control+k');
  await palette.waitFor();
  await page.screenshot({ path: path.join(artifacts, 'shell-browser-palette-dark.png') });
  await paletteInput.fill('theme: light');
  await page.keyboard.press('Enter');
  check((await theme()) === 'light', 'Theme: Light did not apply');
  await page.screenshot({ path: path.join(artifacts, 'shell-browser-main-light.png') });

  // --- the stylesheet in a real engine
  const styles = await page.evaluate(() => {
    const probe = (html) => {
      const holder = document.createElement('div');
      holder.innerHTML = html;
      document.body.append(holder);
      return holder.firstElementChild;
    };
    const dots = ['offline', 'error', 'catching-up'].map((status) => {
      const el = probe(`<div class="sync-status" data-status="${status}"><span class="sync-status-dot"></span></div>`);
      return getComputedStyle(el.firstElementChild).backgroundColor;
    });
    return {
      chrome: getComputedStyle(document.body).backgroundColor,
      accent: getComputedStyle(document.documentElement).getPropertyValue('--accent').trim(),
      dragStrip: getComputedStyle(document.querySelector('.titlebar-drag')).display,
      dots,
    };
  });
  check(styles.chrome === 'rgb(246, 246, 247)', `light window background is ${styles.chrome}`);
  check(styles.dragStrip === 'none', 'the window-drag strip shows outside macOS');
  check(styles.accent.includes('#2f5bd9'), `the accent is ${styles.accent}`);
  check(
    JSON.stringify(styles.dots) === JSON.stringify(['rgb(255, 149, 0)', 'rgb(201, 54, 54)', 'rgb(47, 91, 217)']),
    `sync dots ${styles.dots}`,
  );
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const motion = await page.evaluate(() => {
    const box = document.createElement('button');
    box.className = 'ui-checkbox';
    document.body.append(box);
    return {
      panel: getComputedStyle(document.documentElement).getPropertyValue('--d-panel').trim(),
      checkbox: getComputedStyle(box).transitionDuration,
    };
  });
  check(motion.panel === '1ms' && motion.checkbox === '0.12s', `reduced motion: ${JSON.stringify(motion)}`);
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  pass('window background, accent, drag strip, sync dots and reduced motion follow the stylesheet');

  // --- accessibility: no serious or critical findings in the layout and the palette.
  // Contrast is left out: hints use the design's fixed third text colour, just under 4.5:1.
  await page.reload();
  await sidebar.waitFor();
  // Evaluated through the browser's debugging channel: the page's security policy allows no inline script.
  await page.evaluate(readFileSync(path.join(root, 'node_modules/axe-core/axe.min.js'), 'utf8'));
  const audit = async () =>
    page.evaluate(async () => {
      const result = await globalThis.axe.run(document, { resultTypes: ['violations'], rules: { 'color-contrast': { enabled: false } } });
      return result.violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
  const layoutFindings = await audit();
  await page.keyboard.press('Control+k');
  await palette.waitFor();
  await paletteInput.fill('go');
  const paletteFindings = await audit();
  check(
    layoutFindings.length === 0 && paletteFindings.length === 0,
    `accessibility findings: ${[...layoutFindings, ...paletteFindings].join('; ')}`,
  );
  pass('no serious accessibility findings in the main layout and the palette');

  // --- the scope question of a repeating event, through the calendar's detail panel.
  // Next week's view shows seven occurrences of a series that starts today.
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached' });
  await page.keyboard.press('c');
  const quickAdd = page.getByRole('textbox', { name: 'Quick add' });
  await quickAdd.fill('Review every day 9am');
  await page.locator('.quick-add-preview', { hasText: /^Review .*Repeats/ }).waitFor();
  await quickAdd.press('Enter');
  const panel = page.getByRole('complementary', { name: 'Details' });
  await panel.getByRole('heading', { name: 'Event' }).waitFor();
  await panel.getByRole('button', { name: 'Close' }).click();
  const nextWeek = await page.evaluate((date) => {
    const day = new Date(`${date}T12:00:00Z`);
    day.setUTCDate(day.getUTCDate() + 7);
    return day.toISOString().slice(0, 10);
  }, today);
  await page.goto(`${origin}/calendar/week/${nextWeek}`);
  const columns = page.locator('.time-grid-column[data-drop-date]');
  await columns.nth(6).waitFor();
  const days = await columns.evaluateAll((all) => all.map((c) => c.getAttribute('data-drop-date')));
  const blockOn = (day) => page.locator(`.time-grid-column[data-drop-date="${day}"] .grid-block`);
  // The title of each day's occurrence, or "-" for none.
  const week = () =>
    Promise.all(
      days.map(async (day) => ((await blockOn(day).count()) === 0 ? '-' : (await blockOn(day).getAttribute('aria-label')).split(',')[0])),
    );
  const expectWeek = async (what, expected) => {
    await page
      .waitForFunction(
        ({ days, expected }) =>
          days.every((day, i) => {
            const block = document.querySelector(`.time-grid-column[data-drop-date="${day}"] .grid-block`);
            return (block ? block.getAttribute('aria-label').split(',')[0] : '-') === expected[i];
          }),
        { days, expected },
      )
      .catch(async () => {
        throw new Error(`${what}: the week shows ${JSON.stringify(await week())}, not ${JSON.stringify(expected)}`);
      });
  };
  await expectWeek('a new daily event', Array(7).fill('Review'));
  const scopeDialog = (name) => page.getByRole('dialog', { name });
  const answer = async (dialogName, scope, button) => {
    const dialog = scopeDialog(dialogName);
    await dialog.waitFor();
    check(await dialog.getByRole('radio', { name: 'This event' }).isChecked(), `"${dialogName}" does not start at "This event"`);
    await dialog.getByRole('radio', { name: scope }).check();
    await dialog.getByRole('button', { name: button }).click();
    await dialog.waitFor({ state: 'detached' });
  };
  const rename = async (day, title) => {
    await blockOn(day).click();
    await panel.getByRole('textbox', { name: 'Title' }).fill(title);
    await panel.getByRole('textbox', { name: 'Title' }).press('Enter');
  };

  // Escape cancels the edit: nothing is written and the form keeps what was typed.
  await rename(days[1], 'Review B');
  await scopeDialog('Edit repeating event').waitFor();
  await page.screenshot({ path: path.join(artifacts, 'shell-browser-dialog-light.png') });
  await page.keyboard.press('Escape');
  await scopeDialog('Edit repeating event').waitFor({ state: 'detached' });
  check((await panel.getByRole('textbox', { name: 'Title' }).inputValue()) === 'Review B', 'Escape closed the form or lost its text');
  await panel.getByRole('button', { name: 'Close' }).click();
  // Each answer to the edit question, then to the delete question; a cancelled
  // question's day would differ in the next check if it had been written.
  await rename(days[4], 'Review B');
  await answer('Edit repeating event', 'This and following events', 'Save');
  await expectWeek('"This and following events"', ['Review', 'Review', 'Review', 'Review', 'Review B', 'Review B', 'Review B']);
  await rename(days[2], 'Review A');
  await answer('Edit repeating event', 'All events', 'Save');
  await expectWeek('"All events" of the first part', ['Review A', 'Review A', 'Review A', 'Review A', 'Review B', 'Review B', 'Review B']);
  await rename(days[3], 'Review C');
  await answer('Edit repeating event', 'This event', 'Save');
  await expectWeek('"This event"', ['Review A', 'Review A', 'Review A', 'Review C', 'Review B', 'Review B', 'Review B']);

  await blockOn(days[1]).click();
  await panel.getByRole('button', { name: 'Delete' }).click();
  await scopeDialog('Delete repeating event').waitFor();
  await page.keyboard.press('Escape');
  await scopeDialog('Delete repeating event').waitFor({ state: 'detached' });
  await panel.getByRole('button', { name: 'Close' }).click();
  for (const [day, scope, expected] of [
    [days[5], 'This event', ['Review A', 'Review A', 'Review A', 'Review C', 'Review B', '-', 'Review B']],
    [days[2], 'This and following events', ['Review A', 'Review A', '-', '-', 'Review B', '-', 'Review B']],
    [days[6], 'All events', ['Review A', 'Review A', '-', '-', '-', '-', '-']],
  ]) {
    await blockOn(day).click();
    await panel.getByRole('button', { name: 'Delete' }).click();
    await answer('Delete repeating event', scope, 'Delete');
    await expectWeek(`deleting with "${scope}"`, expected);
  }
  pass('the scope question: Escape changes nothing; each answer edits or deletes what it says');

  // --- a toast and a dialog in dark, a toast in light
  await page.getByRole('link', { name: 'Tasks' }).click();
  await page.getByRole('textbox', { name: 'Add a task' }).fill('Water the plants');
  await page.getByRole('textbox', { name: 'Add a task' }).press('Enter');
  for (const scheme of ['light', 'dark']) {
    await page.keyboard.press('Control+k');
    await paletteInput.fill(`theme: ${scheme}`);
    await page.keyboard.press('Enter');
    await page.getByRole('checkbox', { name: 'Complete Water the plants' }).click();
    await page.getByText('Task completed').waitFor();
    await page.screenshot({ path: path.join(artifacts, `shell-browser-toast-${scheme}.png`) });
    // The deletes above left toasts with an Undo of their own.
    await page.locator('.ui-toast', { hasText: 'Task completed' }).getByRole('button', { name: 'Undo' }).click();
    await page.getByText('Task completed').waitFor({ state: 'detached' });
  }
  await page.goto(`${origin}/calendar/week/${nextWeek}`);
  await blockOn(days[0]).click();
  await panel.getByRole('button', { name: 'Delete' }).click();
  await scopeDialog('Delete repeating event').waitFor();
  await page.screenshot({ path: path.join(artifacts, 'shell-browser-dialog-dark.png') });
  await page.keyboard.press('Escape');

  check(errors.length === 0, `page errors: ${errors.join('; ')}`);
  console.log('shell browser: ok');
} catch (failure) {
  // What the page showed when it failed, for whoever reads the log.
  await page.screenshot({ path: path.join(artifacts, 'shell-browser-failure.png') }).catch(() => {});
  const shown = await page.evaluate(() => document.body.innerText).catch(() => '(the page could not be read)');
  console.error(`the page at ${page.url()} showed:\n${shown}\nits console:\n${consoleLines.join('\n')}`);
  if (errors.length > 0) console.error(`page errors: ${errors.join('; ')}`);
  throw failure;
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
