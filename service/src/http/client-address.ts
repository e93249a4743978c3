// The address a request comes from, for limits per client. Behind a reverse
// proxy on this machine every request comes from the proxy; with
// QUILLORY_TRUST_PROXY=1 the address the proxy appended to X-Forwarded-For
// (its last entry) is the client's. Without that setting the header is
// ignored, since any client can write it.
import type { IncomingMessage } from 'node:http';

export function clientAddress(req: IncomingMessage, trustProxy: boolean): string {
  if (trustProxy) {
    const forwarded = req.headers['x-forwarded-for'];
    const list = (Array.isArray(forwarded) ? forwarded.join(',') : (forwarded ?? '')).split(',');
    const last = list.at(-1)!.trim();
    if (last !== '') return normalise(last);
  }
  return normalise(req.socket.remoteAddress ?? '');
}

/** IPv4 clients of a dual-stack socket show as "::ffff:a.b.c.d"; one client, one spelling. */
function normalise(address: string): string {
  return address.toLowerCase().replace(/^::ffff:(\d+\.\d+\.\d+\.\d+)$/, '$1');
}
