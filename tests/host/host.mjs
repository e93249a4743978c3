#!/usr/bin/env node
// Drives a running build/quillory started with QUILLORY_AUTOMATION=1 and
// QUILLORY_AUTOMATION_SOCKET=<path>, through that socket.
//
//   node tests/host/host.mjs eval <label> '<async function body>'   prints the JSON result
//   node tests/host/host.mjs windows                                 prints [{label, visible, active, x, y, width, height}]
//   node tests/host/host.mjs window <label> <field>                  prints that field of that window ("missing": no such window)
//   node tests/host/host.mjs tray [field...]                         prints {embedded, x, y, width, height}, or the
//                                                                    fields named, separated by spaces
//   node tests/host/host.mjs opened                                  prints the addresses sent to the system browser
//   node tests/host/host.mjs wait <label> '<body>' [seconds]         re-runs the body until it returns true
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

export function request(message, socketPath = process.env.QUILLORY_AUTOMATION_SOCKET) {
  return new Promise((resolve, reject) => {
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
      } catch (e) {
        reject(new Error(`bad answer: ${data}`));
      }
    });
    socket.on('error', reject);
  });
}

export const evalIn = (label, script) => request({ op: 'eval', label, script });

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const slowdown = Number(process.env.QUILLORY_TEST_SLOWDOWN) > 0 ? Number(process.env.QUILLORY_TEST_SLOWDOWN) : 1;

/** A deadline in milliseconds, scaled for this machine. */
export const scaled = (ms) => Math.round(ms * slowdown);

// Re-reads a value until `done` accepts it; fails after the (scaled) deadline with the last one.
async function poll(read, done, seconds, what) {
  const end = Date.now() + seconds * slowdown * 1000;
  let last;
  while (Date.now() < end) {
    try {
      last = await read();
      if (done(last)) return last;
    } catch (e) {
      last = e.message;
    }
    await pause(50);
  }
  throw new Error(`timed out after ${seconds * slowdown} s waiting for ${what} (last: ${JSON.stringify(last)})`);
}

export const waitFor = (label, script, seconds = 20) =>
  poll(
    () => evalIn(label, script),
    (v) => v === true,
    seconds,
    `${script} in ${label}`,
  );

async function windowField(label, field) {
  const w = (await request({ op: 'windows' })).find((x) => x.label === label);
  return w ? String(w[field]) : 'missing';
}

export const waitForWindow = (label, field, value, seconds = 20) =>
  poll(
    () => windowField(label, field),
    (v) => v === value,
    seconds,
    `window ${label}: ${field} = ${value}`,
  );

// For checks that something does not happen (a held key toggling twice): the
// value must come, then stay for a while. A slow machine can only make such a
// check pass late, never fail it wrongly.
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

export const waitForOpened = (count, seconds = 20) =>
  poll(
    () => request({ op: 'opened' }),
    (list) => list.length >= count,
    seconds,
    `${count} addresses sent to the browser`,
  );

// The tray's fields named, as one line of text separated by spaces.
async function trayFields(fields) {
  const tray = await request({ op: 'tray' });
  return fields.map((field) => String(tray[field])).join(' ');
}

const isMain = import.meta.url === `file://${process.argv[1]}`;
if (isMain) {
  const [op, label, script, seconds] = process.argv.slice(2);
  const args = process.argv.slice(3);
  // A window's field and the tray's fields print as plain text, the rest as JSON.
  const plain = op === 'window' || (op === 'tray' && args.length > 0);
  const run =
    op === 'eval'
      ? evalIn(label, script)
      : op === 'window'
        ? windowField(args[0], args[1])
        : op === 'tray' && args.length > 0
          ? trayFields(args)
          : op === 'wait'
            ? waitFor(label, script, Number(seconds || 20))
            : op === 'wait-window'
              ? waitForWindow(args[0], args[1], args[2], Number(args[3] || 20))
              : op === 'steady-window'
                ? steadyWindow(args[0], args[1], args[2], Number(args[3]))
                : op === 'wait-opened'
                  ? waitForOpened(Number(args[0]), Number(args[1] || 20))
                  : request({ op });
  run.then(
    (v) => {
      console.log(plain ? v : JSON.stringify(v));
    },
    (e) => {
      console.error(e.message);
      process.exit(1);
    },
  );
}
