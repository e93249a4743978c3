// Ports for the shell tests:
//   ports.mjs free          prints a port of 127.0.0.1 that nothing listens on now
//   ports.mjs hold <port>   listens on that port of 127.0.0.1 until it is stopped
//                           (a foreign program on a port a test needs)
// Plain JavaScript, run by Node directly: most end-to-end tests ask for a free
// port before they start the service, and TypeScript's loader costs a Node
// start about four times what this script does.
import { createServer } from 'node:net';

const [op, port] = process.argv.slice(2);
if (op === 'free') {
  const server = createServer().listen(0, '127.0.0.1', () => {
    console.log(server.address().port);
    server.close();
  });
} else if (op === 'hold' && Number.isInteger(Number(port))) {
  createServer().listen(Number(port), '127.0.0.1');
} else {
  throw new Error(`usage: ports.mjs free | hold <port> (not ${process.argv.slice(2).join(' ')})`);
}
