// The desktop program under Xvfb, started by the shell script around a journey
// (tests/host/lib.sh with automation on): script in its windows, real keys
// through xdotool, and its sign-in against the local service.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { evalIn, request, waitFor } from '../host/host.mjs';
import { check, origin } from './browser.mts';

const run = promisify(execFile);
const hostBin = process.env.HOST_BIN ?? '';
const hostData = process.env.HOST_DATA ?? '';
const hostPid = process.env.HOST_PID ?? '';
if (!hostBin || !hostData || !hostPid || !process.env.QUILLORY_AUTOMATION_SOCKET) throw new Error('the desktop program is not started (HOST_BIN, HOST_DATA, HOST_PID, QUILLORY_AUTOMATION_SOCKET)');

/** Runs an async function body in a window's page; its JSON result. */
const inWindow = (label: string, body: string): Promise<unknown> => evalIn(label, body) as Promise<unknown>;
export const inMain = (body: string) => inWindow('main', body);

/** Waits until the body returns true in the window; names `what` when it does not. */
export async function waitInWindow(label: string, what: string, body: string, seconds = 30): Promise<void> {
  try {
    await waitFor(label, body, seconds);
  } catch (failure) {
    const shown = await inWindow(label, 'return location.pathname + \': \' + document.body.innerText.slice(0, 600)').catch(() => '?');
    throw new Error(`desktop: timed out waiting until ${what} (${(failure as Error).message}); the window shows ${JSON.stringify(shown)}`, { cause: failure });
  }
}
export const waitInMain = (what: string, body: string, seconds = 30) => waitInWindow('main', what, body, seconds);

/** Rows of the program's database through its bridge. */
export async function desktopQuery(sql: string, params: unknown[] = []): Promise<Record<string, unknown>[]> {
  return (await inMain(`return await window.__QUILLORY_HOST__.invoke('db_query', ${JSON.stringify({ sql, params })})`)) as Record<string, unknown>[];
}

// Page-side helpers, put in front of a script body.
const helpers = `
  const byText = (selector, text, scope = document) => [...scope.querySelectorAll(selector)].find((el) => el.textContent.trim() === text);
  const click = (selector, text, scope) => { const el = byText(selector, text, scope); if (!el) throw new Error('nothing to click: ' + text); el.click(); return true; };
  const fill = (el, value) => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  };
  const go = (to) => { history.pushState(null, '', to); window.dispatchEvent(new PopStateEvent('popstate')); return true; };
`;
export const withHelpers = (body: string) => `${helpers}\n${body}`;

/** Goes to an address in the main window as its router hears it. */
export async function desktopGo(pathname: string): Promise<void> {
  await inMain(withHelpers(`return go(${JSON.stringify(pathname)})`));
  await waitInMain(`the main window shows ${pathname}`, `return location.pathname === ${JSON.stringify(pathname)}`);
}

export async function xdotool(...args: string[]): Promise<void> {
  await run('xdotool', args);
}

/** Types with the real keyboard into whatever has the focus. */
export const typeKeys = (text: string) => xdotool('type', '--delay', '25', text);
export const pressKeys = (...keys: string[]) => xdotool('key', ...keys);

async function windowField(label: string, field: string): Promise<string> {
  const windows = (await request({ op: 'windows' })) as Record<string, unknown>[];
  const found = windows.find((w) => w.label === label);
  return found ? String(found[field]) : 'missing';
}

export async function waitWindowField(label: string, field: string, value: string, seconds = 20): Promise<void> {
  const end = Date.now() + seconds * 1000;
  while ((await windowField(label, field)) !== value) {
    if (Date.now() > end) throw new Error(`desktop: the ${label} window's ${field} is not ${value}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Gives the main window the keyboard focus, as a click on it would. */
export async function focusMain(): Promise<void> {
  const { stdout } = await run('wmctrl', ['-lp']);
  const line = stdout.split('\n').find((l) => {
    const parts = l.split(/\s+/);
    return parts[2] === hostPid && l.trimEnd().endsWith(' Quillory');
  });
  check(line, `no main window of the program in: ${stdout}`);
  await run('wmctrl', ['-i', '-a', line.split(/\s+/)[0]!]);
  await waitWindowField('main', 'active', 'true');
}

/** Signs the main window in by e-mail link, handed to the running program as a second start with its deep link. */
export async function desktopSignIn(email: string): Promise<void> {
  await waitInMain('the sign-in page shows', "return !!document.querySelector('form.sign-in input[name=email]')");
  await inMain(
    withHelpers(`
    fill(document.querySelector('form.sign-in input[name=email]'), ${JSON.stringify(email)});
    return true;`),
  );
  await waitInMain('the send button takes the address', withHelpers("return byText('form.sign-in button', 'Email me a link')?.disabled === false"));
  await inMain(withHelpers("return click('form.sign-in button', 'Email me a link')"));
  await waitInMain('the link is sent', "return document.body.textContent.includes('Check your email')");
  const mail = (await (await fetch(`${origin}/dev/mail/latest?email=${encodeURIComponent(email)}`)).json()) as { link: string };
  const token = new URL(mail.link).searchParams.get('token') ?? '';
  await run(hostBin, [`quillory://auth/callback?token=${encodeURIComponent(token)}`], { env: { ...process.env, QUILLORY_DATA_DIR: hostData } });
  await waitInMain('the main window is signed in', "return !!document.querySelector('nav.sidebar')");
}
