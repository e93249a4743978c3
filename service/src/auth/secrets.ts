// Opaque secrets handed to clients (sign-in tokens, refresh tokens, provider
// codes): 32 random bytes in base64url; only their SHA-256 is stored.
import { createHash, randomBytes } from 'node:crypto';

export function newSecret(): string {
  return randomBytes(32).toString('base64url');
}

export function hashSecret(secret: string): string {
  return createHash('sha256').update(secret, 'utf8').digest('hex');
}
