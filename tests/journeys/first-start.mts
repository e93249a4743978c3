// The start both two-device journeys share: the desktop program's first start
// and sign-in by e-mail link, its first-run page creating the area "Home",
// then the browser signed into the same account and showing that area.
import type { Page } from 'playwright-core';
import { createFirstArea, signIn } from '../desktop/driver.mts';
import { pass, signInWithProvider } from './browser.mts';

export async function signInBothDevices(page: Page, email: string): Promise<void> {
  await signIn(email);
  await createFirstArea('Home', 'green');
  pass('desktop: first start, sign-in by e-mail link, the first-run page creates the area "Home"');

  await signInWithProvider(page, email);
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Home' }).waitFor();
  if (new URL(page.url()).pathname === '/onboarding') await page.getByRole('button', { name: 'Skip for now' }).click();
  pass("browser: signed into the same account, the desktop's area is in its sidebar");
}
