// The sign-in link for the display tests that drive the program from bash
// (tests/account/desktop-sign-in.sh): asks for an e-mail link on the main
// window's sign-in page and prints the program's deep link for the link the
// service mailed, which the caller hands to the program as the browser's
// hand-off does. Usage: sign-in.mts <email>.
import { check, requestSignInLink, signInDeepLink } from './driver.mts';

const [email] = process.argv.slice(2);
check(email, 'usage: sign-in.mts <email>');
console.log(signInDeepLink(await requestSignInLink(email)));
