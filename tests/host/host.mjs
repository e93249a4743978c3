#!/usr/bin/env node
// Drives a running build/quillory started with QUILLORY_AUTOMATION=1 and
// QUILLORY_AUTOMATION_SOCKET=<path>, through that socket.
//
//   node tests/host/host.mjs eval <label> '<async function body>'   prints the JSON result
//   node tests/host/host.mjs windows                                 prints [{label, visible, active, x, y, width, height}]
//   node tests/host/host.mjs tray                                    prints {embedded, x, y, width, height}
//   node tests/host/host.mjs opened                                  prints the addresses sent to the system browser
//   node tests/host/host.mjs wait <label> '<body>' [seconds]         re-runs the body until it returns true
//
// The socket path comes from $QUILLORY_AUTOMATION_SOCKET. A failed request
// prints its error on stderr and exits 1.
import net from 'node:net';

export function request(message, socketPath = process.env.QUILLORY_AUTOMATION_SOCKET) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(socketPath);
    let data = '';
    socket.on('connect', () => socket.write(JSON.stringify(message) + '\n'));
    socket.on('data', (chunk) => { data += chunk; });
    socket.on('end', () => {
      try {
        const answer = JSON.parse(data);
        answer.ok ? resolve(answer.value) : reject(new Error(answer.error));
      } catch (e) { reject(new Error(`bad answer: ${data}`)); }
    });
    socket.on('error', reject);
  });
}

export const evalIn = (label, script) => request({ op: 'eval', label, script });

export async function waitFor(label, script, seconds = 20) {
  const end = Date.now() + seconds * 1000;
  let last;
  while (Date.now() < end) {
    try {
      last = await evalIn(label, script);
      if (last === true) return true;
    } catch (e) { last = e.message; }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting in ${label} for: ${script} (last: ${JSON.stringify(last)})`);
}

const isMain = import.meta.url === `file://${process.argv[1]}`;
if (isMain) {
  const [op, label, script, seconds] = process.argv.slice(2);
  const run = op === 'eval' ? evalIn(label, script)
    : op === 'wait' ? waitFor(label, script, Number(seconds || 20))
    : request({ op });
  run.then((v) => { console.log(JSON.stringify(v)); },
    (e) => { console.error(e.message); process.exit(1); });
}
