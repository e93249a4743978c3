// The sign-in page's fixed words and addresses. The page draws them, and so
// does the first script of a signed-out window before React has loaded
// (shell/early-sign-in.ts): both take them from here. No imports but the
// build settings, so the first script stays small.
import { WEBSITE_ORIGIN } from '../../account/settings';

export const PRODUCT_NAME = 'Quillory';
/** The product mark's tick, drawn over its rounded square. */
export const PRODUCT_MARK_TICK = 'M7 12.5l3.2 3.2L17 8.8';
export const SIGN_IN_TITLE = 'Sign in';
export const SIGN_IN_LEAD = 'We email you a link. No password.';
export const EMAIL_LABEL = 'Email';
export const EMAIL_PLACEHOLDER = 'you@example.com';
export const SEND_LINK_TEXT = 'Email me a link';
export const LEGAL_LINKS = [
  { href: `${WEBSITE_ORIGIN}/privacy`, text: 'Privacy Policy' },
  { href: `${WEBSITE_ORIGIN}/terms`, text: 'Terms of Service' },
] as const;
