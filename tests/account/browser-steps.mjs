// Steps the browser tests of the account side share.

// Signs the address in from the sign-in page of this tab: asks for the
// e-mail link, then opens the link the development mailer last sent to it.
export async function signInByEmailLink(page, origin, email) {
  await page.goto(origin + '/');
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Email me a link' }).click();
  await page.getByRole('heading', { name: 'Check your email' }).waitFor();
  const mail = await (await fetch(`${origin}/dev/mail/latest?email=${encodeURIComponent(email)}`)).json();
  await page.goto(mail.link);
}

// A new account is sent to the first-run page once the window has caught up
// with the service; skipping it lands on Today.
export async function skipOnboarding(page) {
  await page.waitForURL((url) => url.pathname === '/onboarding');
  await page.getByRole('button', { name: 'Skip for now' }).click();
  await page.waitForURL((url) => url.pathname === '/today');
}
