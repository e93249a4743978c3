// The development mailer: instead of sending mail it prints each sign-in link
// on the service's output and keeps the latest ones for the page /dev/mail.
// The printed link is the mail itself; it is the one place a sign-in token
// is written out, and only while development mail is on.
interface Mail {
  to: string;
  subject: string;
  link: string;
  sentAt: number;
}

export interface Mailer {
  sendSignInLink(to: string, link: string): void;
  /** Newest first. */
  recent(): readonly Mail[];
}

const KEEP = 50;

export function createDevMailer(print: (text: string) => void, publicOrigin: () => string): Mailer {
  const mails: Mail[] = [];
  return {
    sendSignInLink(to, link) {
      mails.unshift({ to, subject: 'Sign in to Quillory', link, sentAt: Date.now() });
      mails.length = Math.min(mails.length, KEEP);
      print(`[dev mail] sign-in link for ${to} (also listed at ${publicOrigin()}/dev/mail):\n  ${link}`);
    },
    recent: () => mails,
  };
}
