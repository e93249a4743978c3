// What the parts of the local service share: one SQLite file, the access-token
// checker, and the hooks by which the account side tells the sync side about
// revoked devices and deleted accounts.
import type Database from 'better-sqlite3';
import type { AccessClaims } from './auth/access-token.js';
import type { OwnNames } from './http/hosts.js';

export interface ServiceConfig {
  host: string;
  port: number;
  /** Folder that holds the service's database file. */
  dataDir: string;
  /** Public origin of the service, e.g. "http://127.0.0.1:3010". */
  publicOrigin: string;
  /** HMAC key of access tokens; from QUILLORY_TOKEN_SECRET or generated and kept in dataDir. */
  tokenSecret: Buffer;
  /** Test-only: allows minting access tokens without sign-in. Off unless QUILLORY_TEST_MINT=1. */
  allowTestMint: boolean;
  /** Folder of the browser build to host (app/dist). */
  appDist: string;
}

export interface SyncControl {
  /** Tells every socket of the device that it was revoked, then closes them. */
  revokeDevice(accountId: string, deviceId: string): void;
  /** Drops every socket of the account and all of its synced data. */
  deleteAccountData(accountId: string): void;
}

export interface ServiceContext {
  config: ServiceConfig;
  db: Database.Database;
  verifyAccessToken(token: string): AccessClaims | null;
  sync: SyncControl;
  /** The names and origins of this service (known once it listens). */
  names: OwnNames;
}
