// Desktop sign-in on a session where no keyring can store anything (started by
// tests/e2e/account-desktop-keyring.sh on a bus of its own with no Secret
// Service, as before a login keyring is set up): the e-mail link still signs
// the main window in for this run, the window names the keyring's failure, and
// the program's log says what failed, without the token.
import { readFileSync } from 'node:fs';
import {
  check,
  clickButton,
  host,
  invoke,
  openDeepLink,
  pass,
  requestSignInLink,
  screenshot,
  setTheme,
  signInDeepLink,
  waitInMain,
  windowId,
  xdotool,
} from './driver.mts';

await openDeepLink(signInDeepLink(await requestSignInLink(`keyring-${process.pid}@example.com`)));
await waitInMain(
  "the window names the keyring's failure",
  "return document.body.textContent.includes('Quillory could not store your sign-in in the system keyring: ')",
);
await waitInMain(
  'the main window is signed in for this run',
  "const a = JSON.parse(localStorage.getItem('quillory.account') || 'null'); return !!a && a.isSignedIn === true",
);
const log = () => readFileSync(host.log, 'utf8');
check(log().includes("keychain_set failed: Couldn't access platform secure storage: "), "the program did not log the keyring's failure");
const token = await invoke('main', 'keychain_get');
check(typeof token === 'string' && token !== '', 'the program does not hold the sign-in for this run');
check(!log().includes(token), "the refresh token is in the program's log");
// Pictures of the keyring's message at three widths, light and dark.
const mainWindow = await windowId('Quillory');
for (const theme of ['light', 'dark'] as const) {
  await setTheme('main', theme);
  for (const width of [800, 1280, 1920]) {
    await xdotool('windowsize', mainWindow, String(width), '900');
    await waitInMain(`the window takes the width ${width}`, `return window.innerWidth === ${width}`);
    await screenshot('Quillory', `account-desktop-keyring-${width}-${theme}.png`);
  }
}
await clickButton('main', 'Continue');
await waitInMain('Continue leads into the planner', "return ['/today', '/onboarding'].includes(location.pathname)");
pass('a keyring that stores nothing: signed in for this run, told why, and the program logs the reason without the token');
