// Test-only (QUILLORY_TEST_MINT=1): registers a device for an address and
// answers an access token for it without a sign-in, so sync tests can open
// sockets for several devices quickly. Off unless asked for.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { AccessGrant, MintRequest } from '@quillory/protocol';
import { findOrCreateAccount, isValidEmail, normaliseEmail } from '../account/accounts.js';
import { registerDevice } from '../account/devices.js';
import { issueAccessToken, ACCESS_TOKEN_TTL_MS } from '../auth/access-token.js';
import { HttpError, readJsonObject, sendJson } from '../http/respond.js';
import type { RestDeps } from '../rest-deps.js';

export async function postMint(req: IncomingMessage, res: ServerResponse, d: RestDeps): Promise<void> {
  const body = await readJsonObject<MintRequest>(req);
  const email = normaliseEmail(typeof body.email === 'string' ? body.email : `test-${randomUUID()}@example.com`);
  if (!isValidEmail(email)) throw new HttpError(400, 'invalid_email');
  const deviceId = typeof body.deviceId === 'string' ? body.deviceId : randomUUID();
  const ttlMs = typeof body.ttlMs === 'number' && body.ttlMs > 0 ? body.ttlMs : ACCESS_TOKEN_TTL_MS;
  const now = d.now();
  const account = findOrCreateAccount(d.ctx.db, email, now);
  const name = typeof body.deviceName === 'string' ? body.deviceName : 'Test device';
  if (registerDevice(d.ctx.db, { id: deviceId, accountId: account.id, name, platform: 'web' }, now) !== 'ok') {
    throw new HttpError(409, 'device_conflict');
  }
  sendJson(res, 200, {
    userId: account.id,
    deviceId,
    accessToken: issueAccessToken(d.ctx.config.tokenSecret, { accountId: account.id, deviceId }, now, ttlMs),
    accessExpiresAt: now + ttlMs,
  } satisfies AccessGrant);
}
