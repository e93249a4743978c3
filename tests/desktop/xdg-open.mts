// The sign-in hand-off through Debian's xdg-open on a desktop that is
// neither GNOME nor KDE (started by tests/e2e/host-xdg-open.sh, with the
// scheme handler's entry in the run's own XDG folders): xdg-open's generic
// opener reads the entry itself and starts the program from its Exec line,
// which forwards the link to the running program.
import { appendFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { collectDeepLinks, waitDeepLinks } from './deep-links.mts';
import { check, host, pass } from './driver.mts';

await collectDeepLinks();

const link = 'quillory://auth/callback?token=via-xdg-open';
// What tells xdg-open which desktop runs, and a browser of the user's choice, are gone.
const env: NodeJS.ProcessEnv = { ...process.env, QUILLORY_DATA_DIR: host.data };
for (const name of ['XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION', 'GNOME_DESKTOP_SESSION_ID', 'KDE_FULL_SESSION', 'BROWSER']) delete env[name];
try {
  const { stdout, stderr } = await promisify(execFile)('xdg-open', [link], { env });
  if (host.log) appendFileSync(host.log, stdout + stderr);
} catch (failure) {
  throw new Error(`xdg-open failed: ${(failure as Error).message}`, { cause: failure });
}
const links = await waitDeepLinks('xdg-open reaches the running program', 1);
check(JSON.stringify(links) === JSON.stringify([[link]]), `link: ${JSON.stringify(links)}`);
pass('xdg-open on a generic desktop hands the sign-in link to the running program');
