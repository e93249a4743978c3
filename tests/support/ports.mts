// Ports for the shell tests:
//   ports.mts free          prints a port of 127.0.0.1 that nothing listens on now
//   ports.mts hold <port>   listens on that port of 127.0.0.1 until it is stopped
//                           (a foreign program on a port a test needs)
import { createServer } from 'node:net';
import type { AddressInfo } from 'node:net';

const [op, port] = process.argv.slice(2);
if (op === 'free') {
  const server = createServer().listen(0, '127.0.0.1', () => {
    console.log((server.address() as AddressInfo).port);
    server.close();
  });
} else if (op === 'hold' && Number.isInteger(Number(port))) {
  createServer().listen(Number(port), '127.0.0.1');
} else {
  throw new Error(`usage: ports.mts free | hold <port> (not ${process.argv.slice(2).join(' ')})`);
}
