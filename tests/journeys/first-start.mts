// The start both two-device journeys share: the desktop program's first start
// and sign-in by e-mail link, its first-run page creating the area "Home",
// then the browser signed into the same account and showing that area.
import type { Page } from 'playwright-core';
import { pass, signInWithProvider } from './browser.mts';
import { desktopSignIn, inMain, waitInMain, withHelpers } from './desktop.mts';

export async function signInBothDevices(page: Page, email: string): Promise<void> {
  await desktopSignIn(email);
  await waitInMain('the first-run page shows', "return location.pathname === '/onboarding' && !!document.querySelector('input[aria-label=\"Area name\"]')");
  await inMain(
    withHelpers(`
    fill(document.querySelector('input[aria-label="Area name"]'), 'Home');
    document.querySelector('[role=radiogroup][aria-label="Color"] [aria-label="green"]').click();
    return true;`),
  );
  await waitInMain('the area form takes the name', withHelpers("return byText('button', 'Create area')?.disabled === false"));
  await inMain(withHelpers("return click('button', 'Create area')"));
  await waitInMain('the area is in the sidebar', withHelpers("return location.pathname === '/today' && !!byText('nav.sidebar a', 'Home')"));
  pass('desktop: first start, sign-in by e-mail link, the first-run page creates the area "Home"');

  await signInWithProvider(page, email);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Home' }).waitFor();
  if (new URL(page.url()).pathname === '/onboarding') await page.getByRole('button', { name: 'Skip for now' }).click();
  pass('browser: signed into the same account, the desktop\'s area is in its sidebar');
}
