// The service's REST requests and answers: the JSON bodies the interface sends
// and the service answers with, route by route. The service checks every
// field of a request it reads (a body is whatever the sender chose to send),
// and the interface reads every answer field by field, dropping what it cannot
// use; these shapes are what both sides mean by a well-formed body.
//
// A refused request answers `{ error: <word> }` with its status (401 for a
// missing or expired access token, 412 for a sign-in link of another account,
// 429 with Retry-After when too many links were asked for).

/** The identity providers the service can offer, in the order it offers them. */
export const signInProviders = ['google', 'apple'] as const;
export type SignInProvider = (typeof signInProviders)[number];

/** Who asks: the desktop program or the browser build. */
export type SignInClient = 'desktop' | 'web';

/** GET /auth/oauth/providers */
export interface ProvidersAnswer {
  providers: SignInProvider[];
}

/** POST /auth/magic-link, answered 204. */
export interface MagicLinkRequest {
  email: string;
  client: SignInClient;
}

/** POST /auth/verify, answered with an `AccessGrant`. */
export interface VerifyRequest {
  token: string;
  deviceId: string;
  deviceName: string;
  platform: SignInClient;
  /** "cookie": the refresh token goes into the session cookie instead of the answer. */
  session?: 'cookie';
  /** The account whose data the device holds: a link of another account is refused with 412. */
  expectedUserId?: string;
}

/** POST /auth/refresh: the token in the body, or none to use the session cookie. */
export interface RefreshRequest {
  refreshToken?: string;
}

/** POST /auth/logout, answered 204. */
export interface LogoutRequest {
  refreshToken?: string;
}

/** The answer of a sign-in or renewal. */
export interface AccessGrant {
  userId: string;
  deviceId: string;
  accessToken: string;
  accessExpiresAt: number;
  /** Absent when the refresh token went into the session cookie. */
  refreshToken?: string;
}

/** GET /me */
export interface AccountAnswer {
  email: string;
  /** When the account's deletion is due, while one is scheduled. */
  deletionAt?: number;
}

export interface Device {
  id: string;
  name: string;
  platform: string;
  createdAt: number;
  lastSeenAt?: number;
}

/** GET /devices */
export interface DeviceList {
  devices: Device[];
  currentDeviceId: string;
}

export type ExportStatus = 'pending' | 'ready';

export interface ServerExport {
  id: string;
  status: ExportStatus;
  createdAt: number;
  /** When the download link ends; only once the export is ready. */
  expiresAt?: number;
}

/** GET /exports */
export interface ExportList {
  exports: ServerExport[];
}

/** POST /exports, answered 201. */
export interface ExportCreated {
  id: string;
}

export interface ErrorAnswer {
  error: string;
}

/** POST /dev/test/mint (tests only), answered with an `AccessGrant`. */
export interface MintRequest {
  email?: string;
  deviceId?: string;
  deviceName?: string;
  ttlMs?: number;
}

/** A request body as it arrives: every field may be missing or of any type until checked. */
export type Unchecked<T> = { readonly [K in keyof T]?: unknown };
