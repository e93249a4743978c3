// Steps the browser tests of the account side share.

// A new account is sent to the first-run page once the window has caught up
// with the service; skipping it lands on Today.
export async function skipOnboarding(page) {
  await page.waitForURL((url) => url.pathname === '/onboarding');
  await page.getByRole('button', { name: 'Skip for now' }).click();
  await page.waitForURL((url) => url.pathname === '/today');
}
