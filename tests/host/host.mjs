#!/usr/bin/env node
// @ts-check
// Drives a running build/quillory started with QUILLORY_AUTOMATION=1 and
// QUILLORY_AUTOMATION_SOCKET=<path>, through that socket. Shell scripts run
// it once per call (a plain node start, no TypeScript loader), so it takes
// named operations with plain arguments; the pages' own scripts live in the
// typed scenarios (tests/desktop), which import its functions.
//
//   node tests/host/host.mjs loaded <label> [seconds]                waits until that window's page has loaded with its bridge
//   node tests/host/host.mjs invoke <label> <command> ['<JSON args>']
//                                          a command through that window's bridge, as its page sends it:
//                                          prints its JSON answer, or "error: <text>" when the bridge refuses it
//   node tests/host/host.mjs windows                                 prints [{label, visible, active, x, y, width, height}]
//   node tests/host/host.mjs window <label> <field>                  prints that field of that window ("missing": no such window)
//   node tests/host/host.mjs tray [field...]                         prints {embedded, x, y, width, height}, or the
//                                                                    fields named, separated by spaces
//   node tests/host/host.mjs opened                                  prints the addresses sent to the system browser
//   node tests/host/host.mjs wait-window <label> <field> <value> [seconds]
//                                          waits until that field of that window reads <value>
//   node tests/host/host.mjs steady-window <label> <field> <value> <ms>
//                                          waits for <value>, then fails if it changes within <ms>
//   node tests/host/host.mjs wait-opened <count> [seconds]           waits until that many addresses went to the browser
//
// The socket path comes from $QUILLORY_AUTOMATION_SOCKET. A failed request
// prints its error on stderr and exits 1. Every deadline (20 s unless given)
// is multiplied by $QUILLORY_TEST_SLOWDOWN (default 1).
import net from 'node:net';

/**
 * One request to the program's automation socket; the answer's value.
 * @param {Record<string, unknown>} message
 * @param {string | undefined} socketPath
 * @returns {Promise<any>}
 */
export function request(message, socketPath = process.env.QUILLORY_AUTOMATION_SOCKET) {
  return new Promise((resolve, reject) => {
    if (!socketPath) return reject(new Error('QUILLORY_AUTOMATION_SOCKET is not set'));
    const socket = net.createConnection(socketPath);
    let data = '';
    socket.on('connect', () => socket.write(JSON.stringify(message) + '\n'));
    socket.on('data', (chunk) => {
      data += chunk;
    });
    socket.on('end', () => {
      try {
        const answer = JSON.parse(data);
        if (answer.ok) resolve(answer.value);
        else reject(new Error(answer.error));
      } catch {
        reject(new Error(`bad answer: ${data}`));
      }
    });
    socket.on('error', reject);
  });
}

/**
 * Runs an async function body in a window's page; its JSON result.
 * @param {string} label
 * @param {string} script
 */
export const evalIn = (label, script) => request({ op: 'eval', label, script });

/** @param {number} ms */
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const slowdown = Number(process.env.QUILLORY_TEST_SLOWDOWN) > 0 ? Number(process.env.QUILLORY_TEST_SLOWDOWN) : 1;

/**
 * A deadline in milliseconds, scaled for this machine.
 * @param {number} ms
 */
export const scaled = (ms) => Math.round(ms * slowdown);

/**
 * Re-reads a value until `done` accepts it; fails after the (scaled) deadline with the last one.
 * @template T
 * @param {() => Promise<T>} read
 * @param {(value: T) => boolean} done
 * @param {number} seconds
 * @param {string} what
 * @returns {Promise<T>}
 */
async function poll(read, done, seconds, what) {
  const end = Date.now() + seconds * slowdown * 1000;
  /** @type {unknown} */
  let last;
  while (Date.now() < end) {
    try {
      const value = await read();
      last = value;
      if (done(value)) return value;
    } catch (e) {
      last = /** @type {Error} */ (e).message;
    }
    await pause(50);
  }
  throw new Error(`timed out after ${seconds * slowdown} s waiting for ${what} (last: ${JSON.stringify(last)})`);
}

/**
 * Re-runs the body in the window's page until it returns true.
 * @param {string} label
 * @param {string} script
 * @param {number} seconds
 */
export const waitFor = (label, script, seconds = 20) =>
  poll(
    () => evalIn(label, script),
    (v) => v === true,
    seconds,
    `${script} in ${label}`,
  );

/**
 * Waits until the window's page has loaded and its bridge object is there.
 * @param {string} label
 * @param {number} seconds
 */
export const waitForLoaded = (label, seconds = 20) =>
  poll(
    () => evalIn(label, "return document.readyState === 'complete' && !!window.__QUILLORY_HOST__"),
    (v) => v === true,
    seconds,
    `the ${label} window's page to load with its bridge`,
  );

/**
 * A command through the window's bridge, as its page sends it: its answer, or
 * "error: <text>" when the bridge refuses it.
 * @param {string} label
 * @param {string} command
 * @param {unknown} [args]
 */
export function attemptIn(label, command, args) {
  const call = args === undefined ? JSON.stringify(command) : `${JSON.stringify(command)}, ${JSON.stringify(args)}`;
  return evalIn(label, `try { return await window.__QUILLORY_HOST__.invoke(${call}) } catch (e) { return 'error: ' + e.message }`);
}

/**
 * @param {string} label
 * @param {string} field
 * @returns {Promise<string>}
 */
async function windowField(label, field) {
  /** @type {Record<string, unknown>[]} */
  const windows = await request({ op: 'windows' });
  const w = windows.find((x) => x.label === label);
  return w ? String(w[field]) : 'missing';
}

/**
 * @param {string} label
 * @param {string} field
 * @param {string} value
 * @param {number} seconds
 */
export const waitForWindow = (label, field, value, seconds = 20) =>
  poll(
    () => windowField(label, field),
    (v) => v === value,
    seconds,
    `window ${label}: ${field} = ${value}`,
  );

/**
 * For checks that something does not happen (a held key toggling twice): the
 * value must come, then stay for a while. A slow machine can only make such a
 * check pass late, never fail it wrongly.
 * @param {string} label
 * @param {string} field
 * @param {string} value
 * @param {number} ms
 */
export async function steadyWindow(label, field, value, ms) {
  await waitForWindow(label, field, value);
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const now = await windowField(label, field);
    if (now !== value) throw new Error(`window ${label}: ${field} changed to ${now}`);
    await pause(50);
  }
  return true;
}

/**
 * @param {number} count
 * @param {number} seconds
 */
export const waitForOpened = (count, seconds = 20) =>
  poll(
    () => request({ op: 'opened' }),
    (list) => list.length >= count,
    seconds,
    `${count} addresses sent to the browser`,
  );

/**
 * The tray's fields named, as one line of text separated by spaces.
 * @param {string[]} fields
 */
async function trayFields(fields) {
  /** @type {Record<string, unknown>} */
  const tray = await request({ op: 'tray' });
  return fields.map((field) => String(tray[field])).join(' ');
}

/**
 * One operation of the command line; its printed answer.
 * @param {string} op
 * @param {string[]} args
 * @returns {Promise<string>}
 */
async function operation(op, args) {
  switch (op) {
    case 'loaded':
      return JSON.stringify(await waitForLoaded(args[0], Number(args[1] || 20)));
    case 'invoke':
      return JSON.stringify(await attemptIn(args[0], args[1], args[2] === undefined ? undefined : JSON.parse(args[2])));
    // A window's field and the tray's fields print as plain text, the rest as JSON.
    case 'window':
      return windowField(args[0], args[1]);
    case 'tray':
      return args.length > 0 ? trayFields(args) : JSON.stringify(await request({ op }));
    case 'wait-window':
      return JSON.stringify(await waitForWindow(args[0], args[1], args[2], Number(args[3] || 20)));
    case 'steady-window':
      return JSON.stringify(await steadyWindow(args[0], args[1], args[2], Number(args[3])));
    case 'wait-opened':
      return JSON.stringify(await waitForOpened(Number(args[0]), Number(args[1] || 20)));
    default:
      return JSON.stringify(await request({ op }));
  }
}

const isMain = import.meta.url === `file://${process.argv[1]}`;
if (isMain) {
  const [op, ...args] = process.argv.slice(2);
  operation(op, args).then(
    (printed) => {
      console.log(printed);
    },
    (e) => {
      console.error(e.message);
      process.exit(1);
    },
  );
}
