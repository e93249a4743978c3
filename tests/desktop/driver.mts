// Drives the desktop program under Xvfb for the end-to-end scenarios and the
// journeys. The scenario's shell launcher starts the program through
// tests/host/lib.sh (automation on; it exports HOST_BIN, HOST_DATA, HOST_PID,
// HOST_SOCKET, HOST_TMP and HOST_LOG) and, for a signed-in scenario, the
// local service (SERVICE_ORIGIN). This module scripts the windows' pages,
// reads the windows, types real keys through xdotool, photographs windows to
// artifacts/, and signs the main window in by e-mail link. Every wait is a
// condition with a deadline scaled by QUILLORY_TEST_SLOWDOWN, and its failure
// names what it waited for.
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { attemptIn, evalIn, request, steadyWindow, waitFor, waitForWindow } from '../host/host.mjs';
import { check } from '../support/checks.mts';
import { typing, xdotool } from '../support/keys.mts';
import { scaled } from '../support/wait';

export { check } from '../support/checks.mts';
export { typeKeys, xdotool } from '../support/keys.mts';
export { waitUntil } from '../support/wait';

const run = promisify(execFile);

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this from its launcher in tests/e2e, which starts the program (tests/host/lib.sh)`);
  return value;
}

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const host = {
  bin: required('HOST_BIN'),
  data: required('HOST_DATA'),
  pid: required('HOST_PID'),
  /** A folder of this run's own, removed when the launcher ends. */
  tmp: required('HOST_TMP'),
  log: process.env.HOST_LOG ?? '',
};
process.env.QUILLORY_AUTOMATION_SOCKET ??= required('HOST_SOCKET');
/** The local service the program talks to ('' when the scenario started none). */
export const origin = process.env.SERVICE_ORIGIN ?? '';
export const artifacts = process.env.ARTIFACTS ? path.resolve(process.env.ARTIFACTS) : path.join(root, 'artifacts');
mkdirSync(artifacts, { recursive: true });

export const pass = (what: string) => console.log(`ok: ${what}`);

// ------------------------------------------------------------------ the windows' pages

/** Runs an async function body in a window's page; its JSON result. */
export const inWindow = (label: string, body: string): Promise<unknown> => evalIn(label, body) as Promise<unknown>;
export const inMain = (body: string) => inWindow('main', body);

/**
 * The page's text, for a failure's message, after where the keys go: the
 * focused element and what a focused field holds (a field's value is no part
 * of the page's text).
 */
export const windowText = (label: string, selector = 'body') =>
  inWindow(
    label,
    `const active = document.activeElement;
    const focus = !document.hasFocus() ? '(the page has no focus) ' :
      active && active !== document.body ? '(focus: ' + active.tagName.toLowerCase() + (active.className ? '.' + String(active.className).split(' ')[0] : '') + ('value' in active ? ' holding ' + JSON.stringify(active.value) : '') + ') ' : '';
    return focus + location.pathname + ': ' + (document.querySelector(${JSON.stringify(selector)}) ?? document.body).innerText.slice(0, 800)`,
  ).catch((failure: Error) => `(unreadable: ${failure.message})`);

/** Waits until the body returns true in the window; names `what` and shows the page's text when it does not. */
export async function waitInWindow(label: string, what: string, body: string, seconds = 30): Promise<void> {
  try {
    await waitFor(label, body, seconds);
  } catch (failure) {
    const text = await windowText(label);
    throw new Error(
      `desktop: timed out waiting until ${what} (${(failure as Error).message}); the ${label} window shows: ${JSON.stringify(text)}`,
      {
        cause: failure,
      },
    );
  }
}
export const waitInMain = (what: string, body: string, seconds = 30) => waitInWindow('main', what, body, seconds);

/** A command through a window's bridge, as its page sends it; a refused one throws. */
export function invoke<T = unknown>(label: string, command: string, args?: unknown): Promise<T> {
  const call = args === undefined ? JSON.stringify(command) : `${JSON.stringify(command)}, ${JSON.stringify(args)}`;
  return inWindow(label, `return await window.__QUILLORY_HOST__.invoke(${call})`) as Promise<T>;
}

/** A command's answer, or "error: <text>" when the bridge refuses it. */
export const attempt = (label: string, command: string, args?: unknown): Promise<unknown> => attemptIn(label, command, args);

/** Rows of the program's database through the main window's bridge. */
export const desktopQuery = (sql: string, params: unknown[] = []) => invoke<Record<string, unknown>[]>('main', 'db_query', { sql, params });
/** A write to the program's database past the page's own adapter. */
export const desktopExec = (sql: string, params: unknown[] = []) => invoke('main', 'db_exec', { sql, params });

// Page-side helpers, put in front of a script body.
const helpers = `
  const byText = (selector, text, scope = document) => [...scope.querySelectorAll(selector)].find((el) => el.textContent.trim() === text);
  const click = (selector, text, scope) => { const el = byText(selector, text, scope); if (!el) throw new Error('nothing to click: ' + text); el.click(); return true; };
  const button = (text, scope = document) => [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === text || b.getAttribute('aria-label') === text);
  const fill = (el, value) => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  };
  const go = (to) => { history.pushState(null, '', to); window.dispatchEvent(new PopStateEvent('popstate')); return true; };
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));
`;
export const withHelpers = (body: string) => `${helpers}\n${body}`;

/**
 * Clicks the button with that text or accessible label (inside `scope`, a
 * selector, when given) once the page shows it: a page reached by a
 * navigation may still be loading its part of the interface.
 */
export async function clickButton(label: string, text: string, scope?: string): Promise<void> {
  const find = `button(${JSON.stringify(text)}, ${scope ? `document.querySelector(${JSON.stringify(scope)}) ?? document` : 'document'})`;
  // A click on a switched-off button does nothing: wait until it is on (as
  // after a save that has just finished, when its message shows a frame before).
  await waitInWindow(label, `the button "${text}" shows, switched on`, withHelpers(`return !!${find} && !${find}.disabled`));
  await inWindow(label, withHelpers(`${find}.click(); return true`));
}

/** Goes to an address in the main window as its router hears it; waits until it shows `landing`. */
export async function desktopGo(pathname: string, landing = pathname): Promise<void> {
  await inMain(withHelpers(`return go(${JSON.stringify(pathname)})`));
  await waitInMain(`the main window shows ${landing}`, `return location.pathname === ${JSON.stringify(landing)}`);
}

/** Sets a window's appearance ('light', 'dark', or null for the system's) and waits until it is painted. */
export async function setTheme(label: string, theme: 'light' | 'dark' | null): Promise<void> {
  const set = theme ? `document.documentElement.dataset.theme = ${JSON.stringify(theme)}` : 'delete document.documentElement.dataset.theme';
  // The kit's colours ease over a tenth of a second: a picture taken after
  // two frames caught buttons halfway between the themes.
  const settled = 'await Promise.all((document.getAnimations?.() ?? []).map((a) => a.finished.catch(() => undefined)))';
  await inWindow(label, withHelpers(`${set}; await frames(); ${settled}; return await frames()`));
}

// ------------------------------------------------------------------ the windows

export interface HostWindow {
  label: string;
  visible: boolean;
  active: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

export const hostWindows = async () => (await request({ op: 'windows' })) as HostWindow[];

/** One field of one window as text ('missing' when there is no such window). */
export async function windowField(label: string, field: keyof HostWindow): Promise<string> {
  const found = (await hostWindows()).find((w) => w.label === label);
  return found ? String(found[field]) : 'missing';
}

/** Waits until that field of that window reads `value` ('missing': until the window is gone). */
export async function waitWindowField(label: string, field: keyof HostWindow, value: string, seconds = 20): Promise<void> {
  await waitForWindow(label, field, value, seconds);
}

/** `waitWindowField` whose failure says first what went wrong (`failure`). */
export async function windowReads(label: string, field: keyof HostWindow, value: string, failure: string, seconds = 20): Promise<void> {
  try {
    await waitForWindow(label, field, value, seconds);
  } catch (cause) {
    throw new Error(`${failure} (${(cause as Error).message})`, { cause });
  }
}

/** The value comes, then stays for `ms` (for "it happened once"). */
export async function steadyWindowField(label: string, field: keyof HostWindow, value: string, ms: number): Promise<void> {
  await steadyWindow(label, field, value, ms);
}

// ------------------------------------------------------------------ the X side: keys, focus, pictures

export const pressKeys = (...keys: string[]) => xdotool('key', ...keys);

/** The X window of this program with that title, as the window manager lists it. */
export async function windowId(title: string): Promise<string> {
  const { stdout } = await run('wmctrl', ['-lp']);
  const line = stdout.split('\n').find((l) => {
    const parts = l.trim().split(/\s+/);
    return parts[2] === host.pid && parts.slice(4).join(' ') === title;
  });
  check(line, `no window of the program titled ${JSON.stringify(title)} in: ${stdout}`);
  return line.split(/\s+/)[0]!;
}

/** Keys pressed into the window with that title, made active first. */
export async function keysTo(title: string, ...keys: string[]): Promise<void> {
  await xdotool('windowactivate', '--sync', await windowId(title), 'key', '--clearmodifiers', ...keys);
}
/** Text typed into the window with that title, made active first. */
export async function typeTo(title: string, text: string, delayMs = 20): Promise<void> {
  await typing('windowactivate', '--sync', await windowId(title), 'type', '--delay', String(delayMs), text);
}

/**
 * Presses a key into the window with that title until the body returns true
 * in the window labelled `label`, for a key whose effect is the same however
 * often it comes (Ctrl+K opens the palette, and an open one stays open): a
 * press that reaches the page before its handlers are installed again (after
 * a reload) is not lost for good.
 */
export async function pressUntil(title: string, label: string, key: string, what: string, body: string): Promise<void> {
  const deadline = Date.now() + scaled(30_000);
  for (let presses = 1; ; presses += 1) {
    if (presses > 1) console.log(`note: ${key} pressed again (${presses}) for ${what}`);
    await keysTo(title, key);
    try {
      await waitFor(label, body, 2);
      return;
    } catch (failure) {
      if (Date.now() > deadline) {
        throw new Error(
          `desktop: ${key} did not make ${what} (${(failure as Error).message}); the ${label} window shows: ${JSON.stringify(await windowText(label))}`,
          {
            cause: failure,
          },
        );
      }
    }
  }
}

/**
 * Types text with the real keyboard into the focused field (found by
 * `selector`) of the window with that title, until the field holds it: under
 * load the X server can drop a key of a fast typist, so a field that ends up
 * holding something else is emptied and typed into again.
 */
export async function typeInto(title: string, label: string, selector: string, text: string): Promise<void> {
  const field = `document.querySelector(${JSON.stringify(selector)})`;
  const deadline = Date.now() + scaled(30_000);
  for (let attempt = 1; ; attempt += 1) {
    if (attempt > 1) {
      console.log(
        `note: typed ${JSON.stringify(text)} again (${attempt}): the field held ${JSON.stringify(await inWindow(label, `return ${field}?.value`))}`,
      );
      await inWindow(label, withHelpers(`${field}.focus(); return fill(${field}, '')`));
    }
    await typeTo(title, text);
    try {
      await waitFor(label, `return ${field}?.value === ${JSON.stringify(text)}`, 5);
      return;
    } catch (failure) {
      if (Date.now() > deadline)
        throw new Error(`desktop: the field ${selector} of ${label} never held ${JSON.stringify(text)}`, { cause: failure });
    }
  }
}

/** Saves a picture of the window with that title as artifacts/<file>. */
export async function screenshot(title: string, file: string): Promise<void> {
  await run('import', ['-window', await windowId(title), path.join(artifacts, file)]);
}

/** Asks the window manager to close the window with that title, as its title bar's close button does. */
export async function closeWindow(title: string): Promise<void> {
  await run('wmctrl', ['-i', '-c', await windowId(title)]);
}

/** Gives the main window the keyboard focus, as a click on it would. */
export async function focusMain(): Promise<void> {
  await run('wmctrl', ['-i', '-a', await windowId('Quillory')]);
  await waitWindowField('main', 'active', 'true');
}

// ------------------------------------------------------------------ sign-in and the first-run page

/** Asks for an e-mail link on the main window's sign-in page; the link the service mailed. */
export async function requestSignInLink(email: string): Promise<string> {
  check(origin, 'SERVICE_ORIGIN is not set: this scenario needs the local service');
  await waitInMain('the sign-in page shows', "return !!document.querySelector('form.sign-in input[name=email]')");
  await inMain(withHelpers(`return fill(document.querySelector('form.sign-in input[name=email]'), ${JSON.stringify(email)})`));
  await waitInMain(
    'the send button takes the address',
    withHelpers("return byText('form.sign-in button', 'Email me a link')?.disabled === false"),
  );
  await inMain(withHelpers("return click('form.sign-in button', 'Email me a link')"));
  await waitInMain('the link is sent', "return document.body.textContent.includes('Check your email')");
  const response = await fetch(`${origin}/dev/mail/latest?email=${encodeURIComponent(email)}`);
  check(response.ok, `no mail for ${email}: ${response.status}`);
  return ((await response.json()) as { link: string }).link;
}

/** The program's deep link for a mailed sign-in link. */
export const signInDeepLink = (link: string) =>
  `quillory://auth/callback?token=${encodeURIComponent(new URL(link).searchParams.get('token') ?? '')}`;

/** Starts the program a second time with an address, as the system does for a deep link; the running one takes it. */
export async function openDeepLink(address: string): Promise<void> {
  await run(host.bin, [address], { env: { ...process.env, QUILLORY_DATA_DIR: host.data } });
}

/** Signs the main window in by e-mail link, handed to the running program as its deep link; the link. */
export async function signIn(email: string): Promise<string> {
  const link = await requestSignInLink(email);
  await openDeepLink(signInDeepLink(link));
  await waitInMain('the main window is signed in', "return !!document.querySelector('nav.sidebar')");
  return link;
}

/** Fills the account of `email` with a small planner in `zone`, as another device would (tests/calendar/seed.mts). */
export async function seedAccount(email: string, zone: string): Promise<void> {
  await promisify(execFile)(process.execPath, [
    path.join(root, 'node_modules/tsx/dist/cli.mjs'),
    path.join(root, 'tests/calendar/seed.mts'),
    origin,
    email,
    zone,
  ]);
}

/** A new account is offered the first-run page; skipping it lands on Today. */
export async function skipOnboarding(): Promise<void> {
  await waitInMain('the first-run page shows', "return location.pathname === '/onboarding'");
  await clickButton('main', 'Skip for now');
  await waitInMain(
    'skipping the first-run page lands on Today',
    "return location.pathname === '/today' && !!document.querySelector('nav.sidebar')",
  );
}

/** Creates the first area on the first-run page; lands on Today with the area in the sidebar. */
export async function createFirstArea(name: string, color: string): Promise<void> {
  await waitInMain(
    'the first-run form shows',
    "return location.pathname === '/onboarding' && !!document.querySelector('input[aria-label=\"Area name\"]')",
  );
  await inMain(
    withHelpers(`
    fill(document.querySelector('input[aria-label="Area name"]'), ${JSON.stringify(name)});
    document.querySelector('[role=radiogroup][aria-label="Color"] [aria-label=${JSON.stringify(color)}]').click();
    return true;`),
  );
  await waitInMain('the area form takes the name', withHelpers("return byText('button', 'Create area')?.disabled === false"));
  await inMain(withHelpers("return click('button', 'Create area')"));
  await waitInMain(
    'the area is in the sidebar',
    withHelpers(`return location.pathname === '/today' && !!byText('nav.sidebar a', ${JSON.stringify(name)})`),
  );
}
