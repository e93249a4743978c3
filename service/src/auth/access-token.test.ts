import { describe, expect, it } from 'vitest';
import { issueAccessToken, verifyAccessToken } from './access-token.js';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

describe('access tokens', () => {
  // A fixed token whose signature holds both characters that standard base64 spells otherwise.
  const secret = Buffer.alloc(32, 0);
  const issuedAt = 1_700_000_000_000;
  const token = issueAccessToken(secret, { accountId: 'acc', deviceId: 'dev' }, issuedAt);
  const [payload, signature] = token.split('.') as [string, string];
  const verify = (text: string) => verifyAccessToken(secret, text, issuedAt + 1);

  it('verify in the spelling they were issued in', () => {
    expect(signature).toMatch(/-.*_|_.*-/);
    expect(verify(token)).toMatchObject({ accountId: 'acc', deviceId: 'dev' });
  });

  // Each of these decodes to the same signature bytes as the issued one.
  const last = ALPHABET.indexOf(signature.at(-1)!);
  const spellings: [string, string][] = [
    ['with padding', `${signature}=`],
    ['with a stray character', `${signature.slice(0, 10)}!${signature.slice(10)}`],
    ['with a blank', `${signature.slice(0, 10)} ${signature.slice(10)}`],
    ...[1, 2, 3].map((bits): [string, string] => [`with unused final bits ${bits}`, signature.slice(0, -1) + ALPHABET[last ^ bits]]),
    ['in standard base64', Buffer.from(signature, 'base64url').toString('base64').replace(/=+$/, '')],
  ];

  it.each(spellings)('are refused when the signature is written %s', (_name, other) => {
    expect(other).not.toBe(signature);
    expect(Buffer.from(other, 'base64url').equals(Buffer.from(signature, 'base64url'))).toBe(true);
    expect(verify(`${payload}.${other}`)).toBeNull();
  });
});
