// Reads the bearer access token of a request. Every missing, malformed,
// expired or revoked token is a 401, never a 403 or 409: the interface starts
// over with a new device on those.
import type { IncomingMessage } from 'node:http';
import type { AccessClaims } from './access-token.js';
import type { ServiceContext } from '../context.js';
import { HttpError } from '../http/respond.js';

export function requireAccess(req: IncomingMessage, ctx: ServiceContext): AccessClaims {
  const header = req.headers.authorization;
  const m = typeof header === 'string' ? /^Bearer ([^\s]+)$/i.exec(header) : null;
  const claims = m ? ctx.verifyAccessToken(m[1]!) : null;
  if (!claims) throw new HttpError(401, 'unauthorized');
  return claims;
}
