// A stand-in for the crash client's server, for tests/e2e/host-startup-reports.sh:
// writes the body of each report it receives to <folder>/<n>.json (1, 2, …,
// in the order they came) and answers "{}"; prints the port it listens on
// (127.0.0.1), then runs until it is stopped. Usage: report-receiver.mts <folder>.
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { check } from '../support/checks.mts';

const [folder] = process.argv.slice(2);
check(folder, 'usage: report-receiver.mts <folder>');
let received = 0;
const server = createServer((request, response) => {
  let body = '';
  request.setEncoding('utf8');
  request.on('data', (chunk: string) => (body += chunk));
  request.on('end', () => {
    received += 1;
    writeFileSync(path.join(folder, `${received}.json`), body);
    response.end('{}');
  });
});
server.listen(0, '127.0.0.1', () => console.log((server.address() as AddressInfo).port));
