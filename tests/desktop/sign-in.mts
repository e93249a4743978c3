// Signs the running program's main window in by e-mail link, for the display
// tests that drive it from bash (tests/account/desktop-sign-in.sh): asks for
// the link on the sign-in page, hands the mailed link to the program as its
// deep link, as the browser's hand-off does, and waits until the main window
// is signed in. Usage: sign-in.mts <email>.
import { check, signIn } from './driver.mts';

const [email] = process.argv.slice(2);
check(email, 'usage: sign-in.mts <email>');
await signIn(email);
