// The browser build's session: its refresh token in an HttpOnly cookie that
// only the service's /auth paths receive.
import { clearCookie, setCookie } from '../http/cookies.js';
import { REFRESH_TOKEN_TTL_MS } from './refresh-tokens.js';

export const SESSION_COOKIE = 'quillory_session';
const PATH = '/auth';

export function sessionCookie(token: string, publicOrigin: string): string {
  return setCookie(SESSION_COOKIE, token, {
    path: PATH,
    maxAgeSeconds: Math.floor(REFRESH_TOKEN_TTL_MS / 1000),
    secure: publicOrigin.startsWith('https:'),
    sameSite: 'Strict',
  });
}

export function clearSessionCookie(publicOrigin: string): string {
  return clearCookie(SESSION_COOKIE, { path: PATH, secure: publicOrigin.startsWith('https:'), sameSite: 'Strict' });
}
