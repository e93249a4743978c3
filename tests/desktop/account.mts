// Desktop sign-in through the deep link, in the real program (started with the
// local service and a keyring by tests/e2e/account-desktop.sh): the main window
// asks for an e-mail link, the link's hand-off reaches the running program as
// a second start with "quillory://auth/callback?token=…", and the main window
// ends signed in with the refresh token in the vault. A link that nobody asked
// for while signed in is only taken after the user confirms; signing out
// empties the vault.
import {
  check,
  clickButton,
  desktopGo,
  inMain,
  invoke,
  openDeepLink,
  pass,
  requestSignInLink,
  signInDeepLink,
  skipOnboarding,
  waitInMain,
  waitUntil,
} from './driver.mts';

const account = "JSON.parse(localStorage.getItem('quillory.account') || 'null')";
const recorded = async () => JSON.stringify(await inMain(`return ${account}`));
const email = `desktop-${process.pid}@example.com`;

// ------------------------------------------------------------------ a sign-in link reaches the running program
const link = await requestSignInLink(email);
check(/\/auth\/callback\?token=.*client=desktop/.test(link), `unexpected link: ${link}`);
// What the browser's hand-off page does: the system starts the program with the link.
await openDeepLink(signInDeepLink(link));
await waitInMain(
  'the main window signs in',
  `const a = ${account}; return !!a && a.isSignedIn === true && ['/today', '/onboarding'].includes(location.pathname)`,
);
const secret = await invoke('main', 'keychain_get');
check(typeof secret === 'string' && secret !== '', 'no refresh token in the vault');
pass('a sign-in link reaches the running program and signs the main window in, refresh token in the vault');

// A new account is offered the first-run page once the window has caught up; skip it.
await skipOnboarding();

// ------------------------------------------------------------------ a link nobody asked for, while signed in: nothing happens until the user confirms
const before = await recorded();
await openDeepLink('quillory://auth/callback?token=unasked');
await waitInMain('an unasked link is confirmed first', "return document.body.textContent.includes('Sign in with this link?')");
await clickButton('main', 'Cancel');
await waitInMain('the confirmation closes', "return !document.querySelector('.ui-dialog')");
check((await recorded()) === before, 'an unasked link changed the account');
check((await inMain('return location.pathname')) === '/today', 'an unasked link was followed');
pass('an unasked link while signed in waits for the user, and cancelling leaves everything as it was');

// ------------------------------------------------------------------ the link that signed this window in, opened again and followed
await openDeepLink(signInDeepLink(link));
await waitInMain('the used link is confirmed first', "return document.body.textContent.includes('Sign in with this link?')");
await clickButton('main', 'Continue', '.ui-dialog');
await waitInMain('the window says it is signed in already', "return document.body.textContent.includes('You are already signed in.')");
await clickButton('main', 'Continue');
await waitInMain('Continue leads back to the planner', "return location.pathname === '/today'");
check((await recorded()) === before, 'the used link changed the account');
pass('a used link opened again in a signed-in window says it is signed in already');

// ------------------------------------------------------------------ signing out in the program removes the refresh token from the vault
await desktopGo('/settings/account');
await waitInMain('the account page loads', `return document.querySelector('.account-email')?.textContent === ${JSON.stringify(email)}`);
await clickButton('main', 'Sign out');
await waitInMain('the sign-out dialog opens', "return !!document.querySelector('.ui-dialog')");
await clickButton('main', 'Sign out', '.ui-dialog');
await waitInMain('sign-out ends on the sign-in page', "return !!document.querySelector('form.sign-in')");
// The sign-in page can show before the vault has answered the removal.
await waitUntil('the refresh token is removed from the vault', async () => (await invoke('main', 'keychain_get')) === null);
await waitUntil('the account is no longer recorded on the device', async () => (await recorded()) === 'null');
pass('signing out removes the refresh token from the vault and the account from the device');
