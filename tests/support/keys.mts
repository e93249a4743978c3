// Real keys on the test's display through xdotool, for the desktop program's
// windows and for a browser window alike.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { check } from './checks.mts';

const run = promisify(execFile);

export async function xdotool(...args: string[]): Promise<void> {
  await run('xdotool', args);
}

// The display server repeats a key held past its repeat delay (660 ms unless
// set). xdotool lets go of each key a few milliseconds after pressing it, but
// a loaded machine can keep xdotool or the server from running for longer than
// the delay: the key then comes again and a field holds letters nobody typed.
// While text is typed the display repeats a held key only after 10 s; the
// delay it had comes back once xdotool returns (the server has taken every
// key by then), as the scenarios that hold a key down expect it.
const typingRepeatDelay = '10000';
let keyRepeat: Promise<[delay: string, rate: string]> | undefined;

/** Runs xdotool with the display's key repeat held back; puts the repeat back afterwards. */
export async function typing(...args: string[]): Promise<void> {
  keyRepeat ??= run('xset', ['q']).then(({ stdout }) => {
    const found = /auto repeat delay:\s*(\d+)\s+repeat rate:\s*(\d+)/.exec(stdout);
    check(found, `no key repeat in xset q: ${stdout}`);
    return [found[1]!, found[2]!];
  });
  const [delay, rate] = await keyRepeat;
  await run('xset', ['r', 'rate', typingRepeatDelay, rate]);
  try {
    await xdotool(...args);
  } finally {
    await run('xset', ['r', 'rate', delay, rate]);
  }
}

/** Types with the real keyboard into whatever has the focus. */
export const typeKeys = (text: string, delayMs = 25) => typing('type', '--delay', String(delayMs), text);
