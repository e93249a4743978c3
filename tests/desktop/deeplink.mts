// Single instance and deep links with two real processes (started by
// tests/e2e/hostsvc-deeplink.sh, with the scheme handler's entry in the run's
// own XDG folders): a second start without a link shows the hidden main
// window and emits nothing; one with the sign-in link forwards it (directly
// and through `gio open`); a link is data only, and links of another scheme
// or with extra arguments forward nothing.
import { execFile } from 'node:child_process';
import { appendFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { collectDeepLinks, deepLinks, waitDeepLinks } from './deep-links.mts';
import { check, host, invoke, pass, windowField, windowReads } from './driver.mts';
import { scaled } from '../support/wait';

const same = (got: unknown, want: unknown) => JSON.stringify(got) === JSON.stringify(want);

/**
 * Starts the program a second time with these arguments and waits for it to
 * end (a second start hands over and ends); its exit code (124: still running
 * after 30 s, scaled) and how long it ran.
 */
async function secondStart(...args: string[]): Promise<{ code: number; ms: number }> {
  const started = performance.now();
  const ended = await new Promise<{ code: number; output: string }>((resolve) => {
    execFile(
      host.bin,
      args,
      { env: { ...process.env, QUILLORY_DATA_DIR: host.data }, timeout: scaled(30_000) },
      (failure, stdout, stderr) => {
        const code = !failure ? 0 : failure.killed ? 124 : typeof failure.code === 'number' ? failure.code : 1;
        resolve({ code, output: stdout + stderr });
      },
    );
  });
  if (host.log) appendFileSync(host.log, ended.output);
  return { code: ended.code, ms: Math.round(performance.now() - started) };
}

const hideMain = async () => check((await invoke('main', 'plugin:window|hide')) === null, 'hiding the main window');

// ------------------------------------------------------------------ a second start without arguments
await collectDeepLinks();
await hideMain();
check((await windowField('main', 'visible')) === 'false', 'main window did not hide');
const bare = await secondStart();
check(bare.code === 0, `second start ended with ${bare.code}`);
await windowReads('main', 'visible', 'true', 'a second start did not show the main window');
check((await deepLinks()).length === 0, `a start without a link emitted an event: ${JSON.stringify(await deepLinks())}`);
pass(`a second start without arguments ends with 0 (${bare.ms} ms) and shows the main window`);

// ------------------------------------------------------------------ a second start with the sign-in link forwards it
await hideMain();
const link = 'quillory://auth/callback?token=a%20b';
const forwarded = await secondStart(link);
check(forwarded.code === 0, `second start with a link ended with ${forwarded.code}`);
let links = await waitDeepLinks('a deep-link event reaches the running process', 1);
check(same(links, [[link]]), `event payload: ${JSON.stringify(links)}`);
await windowReads('main', 'visible', 'true', 'the link did not show the main window');
const current = await invoke('main', 'plugin:deep-link|get_current');
check(same(current, [link]), `current link after forwarding: ${JSON.stringify(current)}`);
pass(`a forwarded sign-in link reaches the interface as ${JSON.stringify([link])} and the main window shows`);

// ------------------------------------------------------------------ a link is data: nothing in it is run, the text arrives as parsed
const trapFile = path.join(host.tmp, 'pwned');
await secondStart(`QUILLORY://auth/callback?token=$(touch ${trapFile});touch%20${trapFile}`);
links = await waitDeepLinks('the second link arrives', 2);
// As parsed: the scheme lower-cased, the space percent-encoded, nothing else changed.
const parsed = `quillory://auth/callback?token=$(touch%20${trapFile});touch%20${trapFile}`;
check(links[1]?.[0] === parsed, `link changed on its way: ${JSON.stringify(links[1])}`);
await secondStart('https://example.com/');
await secondStart(link, '--extra');
// Forwarded links arrive in order: once a later good one is here, anything
// the two starts above had forwarded would be here before it.
const barrier = 'quillory://auth/callback?token=after-the-refused-ones';
await secondStart(barrier);
links = await waitDeepLinks('the link after the refused ones arrives', 3);
check(
  same(
    links.map((l) => l[0]),
    [link, parsed, barrier],
  ),
  `a link of another scheme or with extra arguments was forwarded: ${JSON.stringify(links)}`,
);
check(!existsSync(trapFile), 'something in the link was run');
pass('links are passed on as data only; other schemes and extra arguments forward nothing');

// ------------------------------------------------------------------ gio open finds the program through the registered entry
await promisify(execFile)('gio', ['open', 'quillory://auth/callback?token=via-gio']).catch((failure: Error) => {
  throw new Error(`gio open failed: ${failure.message}`, { cause: failure });
});
links = await waitDeepLinks('gio open reaches the running program', 4);
check(links.length === 4 && links[3]?.[0] === 'quillory://auth/callback?token=via-gio', `gio link: ${JSON.stringify(links)}`);
pass('gio open quillory://... reaches the running program');
