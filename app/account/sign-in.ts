// Signing in without a password: by a link the service mails, or through an
// identity provider. Both end with a sign-in token that is exchanged for an
// access grant (the verification). On the desktop the browser that ends the
// flow hands the token back through a "quillory://auth/callback?token=…" link.
//
// Safety rules kept here:
// - a verification that would delete this device's data (a link for another
//   account, or a device the service wants set up afresh) first asks: the
//   outcome is "confirm" and nothing is wiped until the user agrees;
// - a verification that failed or found no connection is not remembered, so
//   opening the link again tries again;
// - a deep link is taken without asking only when this installation started
//   a sign-in shortly before and nobody is signed in (see `linkNeedsConfirmation`).
import { signInProviders, type MagicLinkRequest, type SignInClient, type SignInProvider, type VerifyRequest } from '@quillory/protocol';
import type { DatabaseAdapter } from '../data/adapter';
import { invoke, listen } from '../platform/host';
import { isDesktopShell } from '../platform/shell';
import { clearAccount, getAccount, markSignedIn } from './account-state';
import {
  apiRequest,
  connectionProblem,
  isTransientStatus,
  parseAccessGrant,
  readField,
  retryWhenText,
  unreachableText,
  type ConnectionProblem,
} from './client';
import { recentSignInEmail, SIGN_IN_EMAIL_KEY, SIGN_IN_STARTED_KEY, startedRecently } from './pending-sign-in';
import { browserDeviceName, desktopDeviceName, forgetDeviceId, getDeviceId } from './device';
import { SERVICE_ORIGIN } from './settings';
import { track } from './telemetry';
import { cacheAccess, keepRefreshToken } from './tokens';
import { webStorage, windowSessionStorage } from './web-storage';
import { stopUsingAccount, wipeLocalData } from './wipe';

export const PROVIDER_LABELS: Record<SignInProvider, string> = { google: 'Continue with Google', apple: 'Continue with Apple' };

type MagicLinkOutcome = 'sent' | 'offline' | 'unreachable' | 'invalid-email' | 'rate-limited' | 'failed';
type SignInOutcome = 'signed-in' | 'keyring-failed' | 'invalid-link' | 'offline' | 'unreachable' | 'rate-limited' | 'failed' | 'confirm';

interface MagicLinkResult {
  outcome: MagicLinkOutcome;
  /** With "rate-limited": seconds until the service takes another request, when it said. */
  retryAfterSeconds?: number;
}

export interface SignInResult {
  outcome: SignInOutcome;
  /** With "confirm": the link is for another account than the one whose data is here (else the device must start afresh). */
  otherAccount?: true;
  /** With "rate-limited": seconds until the service takes another attempt, when it said. */
  retryAfterSeconds?: number;
  /**
   * With "signed-in" (kept for this run only) and "keyring-failed": why the
   * system keyring did not take the sign-in.
   */
  keyringProblem?: string;
}

/** What the sign-in page says when a link could not be requested. */
export function magicLinkProblemText(result: MagicLinkResult): string {
  switch (result.outcome) {
    case 'invalid-email':
      return INVALID_EMAIL_TEXT;
    case 'offline':
      return 'You are offline. Connect to the internet to sign in.';
    case 'unreachable':
      return `${unreachableText()} Try again in a moment.`;
    case 'rate-limited':
      return `Too many sign-in links were requested. Try again ${retryWhenText(result.retryAfterSeconds)}.`;
    default:
      return 'Could not send the link. Try again.';
  }
}

export type VerifyProblem = 'invalid-link' | 'offline' | 'unreachable' | 'rate-limited' | 'failed';

/** What the sign-in return page says when a link could not be used. */
export function verifyProblemText(problem: VerifyProblem, retryAfterSeconds?: number): string {
  switch (problem) {
    case 'invalid-link':
      return 'This link is invalid or expired. Request a new one.';
    case 'offline':
      return 'You are offline. Connect to the internet and open the link again.';
    case 'unreachable':
      return `${unreachableText()} Open the link again in a moment.`;
    case 'rate-limited':
      return `Too many sign-in attempts. Try again ${retryWhenText(retryAfterSeconds)}.`;
    default:
      return 'Could not sign in. Try again or use an email link.';
  }
}

export const INVALID_EMAIL_TEXT = 'Enter a valid email address.';

/**
 * The page's own check of an address before it is sent: one "@" with
 * something on both sides, a dot in the domain, no blanks or characters that
 * cannot stand in an address. The service checks again.
 */
export function looksLikeEmail(text: string): boolean {
  return text.length <= 254 && /^[^\s@<>()",;:\\[\]]+@[^\s@<>()",;:\\[\]]+\.[^\s@<>()",;:\\[\]]+$/.test(text);
}

function clientWord(): SignInClient {
  return isDesktopShell() ? 'desktop' : 'web';
}

function noteSignInStarted(now = Date.now()): void {
  webStorage().setItem(SIGN_IN_STARTED_KEY, String(now));
}

function forgetSignInStarted(): void {
  webStorage().removeItem(SIGN_IN_STARTED_KEY);
  webStorage().removeItem(SIGN_IN_EMAIL_KEY);
}

/** The address a link was sent to a short while ago, while nobody is signed in. */
export function pendingSignInEmail(now = Date.now()): string | undefined {
  if (getAccount().isSignedIn) return undefined;
  return recentSignInEmail(now);
}

/** The user wants to use another address: the page shows the form again. */
export function forgetPendingSignInEmail(): void {
  webStorage().removeItem(SIGN_IN_EMAIL_KEY);
}

/** Whether a sign-in link that just arrived must be confirmed by the user before it is used. */
export function linkNeedsConfirmation(now = Date.now()): boolean {
  if (getAccount().isSignedIn) return true;
  return !startedRecently(now);
}

export type ProviderList = { ok: true; providers: SignInProvider[] } | { ok: false; reason: ConnectionProblem | 'failed' };

/**
 * The identity providers the service offers, in its order. When the service
 * cannot be asked, the reason, so the page can say why the buttons are off.
 */
export async function fetchSignInProviders(): Promise<ProviderList> {
  const result = await apiRequest({ path: '/auth/oauth/providers', method: 'GET' });
  if (!result.ok) return { ok: false, reason: result.failure === 'offline' ? connectionProblem() : 'failed' };
  const list = readField(result.body, 'providers');
  if (!Array.isArray(list)) return { ok: false, reason: 'failed' };
  return { ok: true, providers: list.filter((p): p is SignInProvider => (signInProviders as readonly unknown[]).includes(p)) };
}

function oauthStartAddress(provider: SignInProvider, client: SignInClient): string {
  return `${SERVICE_ORIGIN}/auth/oauth/${provider}/start?client=${client}`;
}

export async function startOAuth(provider: SignInProvider): Promise<void> {
  noteSignInStarted();
  forgetPendingSignInEmail();
  if (isDesktopShell()) {
    await invoke('plugin:opener|open_url', { url: oauthStartAddress(provider, 'desktop') });
    return;
  }
  window.location.assign(oauthStartAddress(provider, 'web'));
}

export async function requestMagicLink(email: string): Promise<MagicLinkResult> {
  const address = email.trim();
  const body: MagicLinkRequest = { email: address, client: clientWord() };
  const result = await apiRequest({ path: '/auth/magic-link', method: 'POST', body });
  if (result.ok) {
    noteSignInStarted();
    webStorage().setItem(SIGN_IN_EMAIL_KEY, address);
    return { outcome: 'sent' };
  }
  if (result.failure === 'offline') return { outcome: connectionProblem() };
  if (result.status === 429) return rateLimited(result.retryAfterSeconds);
  // Only a refusal of the request itself means the address is wrong; a busy
  // or failing service (5xx) is worth another try.
  if (result.failure === 'failed' && !isTransientStatus(result.status)) return { outcome: 'invalid-email' };
  return { outcome: 'failed' };
}

function rateLimited(retryAfterSeconds: number | undefined): { outcome: 'rate-limited'; retryAfterSeconds?: number } {
  return { outcome: 'rate-limited', ...(retryAfterSeconds !== undefined ? { retryAfterSeconds } : {}) };
}

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

interface VerifyOptions {
  /** The user agreed that this device's data may be deleted for this sign-in. */
  confirmed?: boolean;
}

export async function verifySignIn(
  token: string,
  db: DatabaseAdapter | undefined,
  retryAllowed: boolean,
  options: VerifyOptions = {},
): Promise<SignInResult> {
  const desktop = isDesktopShell();
  const account = getAccount();
  const body: VerifyRequest = {
    token,
    deviceId: getDeviceId(),
    deviceName: desktop ? desktopDeviceName(userAgent()) : browserDeviceName(userAgent()),
    platform: desktop ? 'desktop' : 'web',
  };
  if (!desktop) body.session = 'cookie';
  // Data of an account is on this device: let the service say whether the
  // link is for another account before it is used up.
  if (account.userId !== undefined && !options.confirmed) body.expectedUserId = account.userId;

  const result = await apiRequest({ path: '/auth/verify', method: 'POST', body });
  if (!result.ok) {
    if (result.failure === 'offline') return { outcome: connectionProblem() };
    if (result.failure === 'unauthorized') return { outcome: 'invalid-link' };
    if (result.status === 429) return rateLimited(result.retryAfterSeconds);
    // The service does not say whose link it is: a token alone tells nobody an address.
    if (result.status === 412) return { outcome: 'confirm', otherAccount: true };
    if ((result.failure === 'forbidden' || result.failure === 'conflict') && retryAllowed) {
      if (account.userId !== undefined && !options.confirmed) return { outcome: 'confirm' };
      // Starting afresh needs the database (another tab holds it): the token stays usable.
      if (!db) return { outcome: 'failed' };
      stopUsingAccount();
      await wipeLocalData(db);
      forgetDeviceId();
      clearAccount();
      return verifySignIn(token, db, false, { confirmed: true });
    }
    return { outcome: 'failed' };
  }
  const grant = parseAccessGrant(result.body);
  if (!grant) return { outcome: 'failed' };
  const recorded = getAccount().userId;
  if (recorded !== undefined && recorded !== grant.userId) {
    if (!db) return { outcome: 'failed' };
    stopUsingAccount();
    await wipeLocalData(db);
  }
  let keyringProblem: string | undefined;
  if (desktop) {
    if (typeof readField(result.body, 'refreshToken') !== 'string') return { outcome: 'failed' };
    const kept = await keepRefreshToken(result.body);
    if (!kept.ok && !kept.keptForRun) return { outcome: 'keyring-failed', keyringProblem: kept.reason };
    // Refused but held by the host until the program ends: signed in for this run.
    if (!kept.ok) keyringProblem = kept.reason;
  }
  cacheAccess(grant);
  markSignedIn(grant.userId);
  forgetSignInStarted();
  track({ name: 'signed_in', method: 'email_link' });
  return keyringProblem === undefined ? { outcome: 'signed-in' } : { outcome: 'signed-in', keyringProblem };
}

const verifications = new Map<string, Promise<SignInResult>>();
/** Tokens that signed this window in. */
const signedInWith = new Set<string>();

/** Whether this token already signed this window in (a link opened again). */
export function signedInHereWith(token: string): boolean {
  return signedInWith.has(token);
}

/**
 * One verification per token per window, even when the callback view is shown
 * again; a failed or offline attempt is forgotten once it settles, so opening
 * the link again retries it.
 */
export function verifySignInOnce(token: string, db: DatabaseAdapter | undefined, options: VerifyOptions = {}): Promise<SignInResult> {
  const key = `${options.confirmed ? 'confirmed' : 'plain'}:${token}`;
  const cached = verifications.get(key);
  if (cached) return cached;
  const pending = verifySignIn(token, db, true, options).then(
    (result) => {
      if (result.outcome === 'signed-in') signedInWith.add(token);
      if (result.outcome !== 'signed-in' && result.outcome !== 'invalid-link') verifications.delete(key);
      return result;
    },
    (error: unknown) => {
      verifications.delete(key);
      throw error;
    },
  );
  verifications.set(key, pending);
  return pending;
}

export function signInDeepLink(token: string): string {
  return `quillory://auth/callback?token=${encodeURIComponent(token)}`;
}

export function tokenFromDeepLink(text: string): string | undefined {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'quillory:' || url.host !== 'auth' || url.pathname !== '/callback') return undefined;
  const token = url.searchParams.get('token');
  return token !== null && token !== '' ? token : undefined;
}

function firstToken(payload: unknown): string | undefined {
  if (!Array.isArray(payload)) return undefined;
  for (const entry of payload) {
    if (typeof entry !== 'string') continue;
    const token = tokenFromDeepLink(entry);
    if (token !== undefined) return token;
  }
  return undefined;
}

// The host keeps the last link it received as its current link for the rest
// of the run, so a reloaded window would read an old, used sign-in link again
// and offer it once more. The links this window has seen are remembered in its
// session storage, which outlives reloads but not the program.
const seenLinkKey = 'quillory.seenDeepLink';

function markSeen(links: unknown): void {
  windowSessionStorage().setItem(seenLinkKey, JSON.stringify(links));
}

/** Delivers the token of the link that started the program, then of every later link; each once. */
export async function listenForSignInLinks(deliver: (token: string) => void): Promise<() => void> {
  try {
    const current = await invoke<unknown>('plugin:deep-link|get_current');
    const token = firstToken(current);
    if (token !== undefined && windowSessionStorage().getItem(seenLinkKey) !== JSON.stringify(current)) {
      markSeen(current);
      deliver(token);
    }
  } catch {
    // No current link to read; later links still arrive.
  }
  return listen('deep-link://new-url', (payload) => {
    const token = firstToken(payload);
    if (token === undefined) return;
    markSeen(payload);
    deliver(token);
  });
}
