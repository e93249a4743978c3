// Which names the service answers to, and which origins it trusts.
//
// A web page whose own name is made to resolve to this machine (DNS
// rebinding) reaches the service with its own name in `Host` and its own
// origin in `Origin`. The service therefore answers only requests that name
// it: the address it is bound to, the loopback names when it listens on
// loopback, and the host of its public origin. A request that changes
// anything must come from no browser at all, from an allowed origin, or from
// the service's own pages under one of those names; the request's `Host`
// never decides that.
import type { IncomingMessage } from 'node:http';
import { isLoopback, urlHost } from '../config.js';

const LOOPBACK_NAMES = ['localhost', '127.0.0.1', '[::1]'];
/** Addresses that listen on every interface, loopback included. */
const WILDCARD = new Set(['0.0.0.0', '::', '[::]']);

export interface OwnNames {
  /** `Host` values the service answers to, lower case. */
  hosts: { has(host: string): boolean };
  /** Origins of the service's own pages: the public origin and the loopback names. */
  origins: ReadonlySet<string>;
}

export function ownNames(bindHost: string, port: number, publicOrigin: string): OwnNames {
  const hosts = new Set<string>();
  const origins = new Set<string>();
  const withPort = (name: string) => {
    hosts.add(`${name}:${port}`);
    // Browsers leave the default port out of `Host`.
    if (port === 80) hosts.add(name);
  };
  const bind = urlHost(bindHost.toLowerCase());
  withPort(bind);
  if (isLoopback(bindHost) || WILDCARD.has(bind)) {
    for (const name of LOOPBACK_NAMES) {
      withPort(name);
      origins.add(`http://${name}:${port}`);
    }
  }
  try {
    const url = new URL(publicOrigin);
    hosts.add(url.host);
    origins.add(url.origin);
  } catch {
    // A public origin that does not parse names nothing.
  }
  return { hosts, origins };
}

/**
 * Whether the request names the service, and only the service: one `Host`
 * header holding one of its own names, and a target in origin form (a path).
 * An absolute target (`GET http://other.example/`) names a host of its own,
 * which would overrule `Host`; a second `Host` may be the one a proxy or a
 * cache in front went by. Neither is answered.
 */
export function namesThisService(req: IncomingMessage, names: OwnNames): boolean {
  if (!(req.url ?? '').startsWith('/')) return false;
  let hostHeaders = 0;
  for (let i = 0; i < req.rawHeaders.length; i += 2) if (req.rawHeaders[i]!.toLowerCase() === 'host') hostHeaders++;
  const host = req.headers.host;
  return hostHeaders === 1 && typeof host === 'string' && names.hosts.has(host.toLowerCase());
}

/** A request from this machine that names the service by a loopback name. */
export function isLocalRequest(req: IncomingMessage): boolean {
  const host = req.headers.host ?? '';
  const name = host.replace(/:\d+$/, '');
  const from = (req.socket.remoteAddress ?? '').replace(/^::ffff:/i, '');
  return isLoopback(name) && isLoopback(from);
}
