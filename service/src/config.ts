// Service settings from the environment. Nothing secret is built in: the token
// secret comes from QUILLORY_TOKEN_SECRET or is generated once and kept in the
// data folder, readable by its owner only.
import { randomBytes } from 'node:crypto';
import { chmodSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { ServiceConfig } from './context.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const serviceRoot = path.resolve(here, '..');

const DEFAULT_PORT = 3010;
const SECRET_FILE = 'token-secret';

/** Extra settings of the account side that the shared ServiceConfig does not carry. */
export interface AccountSettings {
  /** Origins allowed to call the REST interface with credentials (CORS). */
  corsOrigins: string[];
  /** Whether sign-in links are printed and listed on /dev/mail, and /dev/idp is offered. */
  devMode: boolean;
  /** How long a requested export stays pending before it is ready. */
  exportDelayMs: number;
  /** Requests come through a reverse proxy that appends the client's address to X-Forwarded-For. */
  trustProxy: boolean;
}

export function loadConfig(env: NodeJS.ProcessEnv = process.env): ServiceConfig & AccountSettings {
  const host = env.QUILLORY_SERVICE_HOST || '127.0.0.1';
  const port = parsePort(env.QUILLORY_SERVICE_PORT);
  const dataDir = path.resolve(env.QUILLORY_SERVICE_DATA || path.join(serviceRoot, 'data'));
  inDataFolder(dataDir, () => mkdirSync(dataDir, { recursive: true, mode: 0o700 }));
  const publicOrigin = (env.QUILLORY_PUBLIC_ORIGIN || `http://${urlHost(host)}:${port}`).replace(/\/$/, '');
  const appDist = path.resolve(env.QUILLORY_APP_DIST || path.join(serviceRoot, '..', 'app', 'dist'));
  const extraOrigins = (env.QUILLORY_CORS_ORIGINS || '')
    .split(',')
    .map((o) => o.trim())
    .filter(Boolean);
  const desktopOrigins = (env.QUILLORY_DESKTOP_ORIGINS || DESKTOP_ORIGINS.join(','))
    .split(',')
    .map((o) => o.trim())
    .filter(Boolean);
  return {
    host,
    port,
    dataDir,
    publicOrigin,
    tokenSecret: inDataFolder(dataDir, () => loadTokenSecret(env.QUILLORY_TOKEN_SECRET, dataDir)),
    allowTestMint: env.QUILLORY_TEST_MINT === '1',
    appDist,
    corsOrigins: unique([publicOrigin, ...desktopOrigins, DEV_SERVER_ORIGIN, ...extraOrigins]),
    // Printed sign-in links, the inbox page and the approve-anything provider
    // sign anybody in: on by default only when nothing but this machine can
    // reach them, which needs both a loopback bind and a loopback public
    // origin (a proxy on this machine may forward a real host to loopback).
    devMode: env.QUILLORY_DEV_MAIL === '1' || (env.QUILLORY_DEV_MAIL !== '0' && isLoopback(host) && isLoopback(originHost(publicOrigin))),
    exportDelayMs: Number(env.QUILLORY_EXPORT_DELAY_MS ?? 1500) || 0,
    trustProxy: env.QUILLORY_TRUST_PROXY === '1',
  };
}

/** Origins under which the desktop program's windows load the interface. */
const DESKTOP_ORIGINS = ['quillory://localhost', 'http://quillory.localhost'];
/** The interface's development server. */
const DEV_SERVER_ORIGIN = 'http://127.0.0.1:5180';

function parsePort(text: string | undefined): number {
  if (text === undefined || text === '') return DEFAULT_PORT;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`QUILLORY_SERVICE_PORT is not a port number: ${text}`);
  }
  return port;
}

export function isLoopback(host: string): boolean {
  const bare = host.replace(/^\[(.*)\]$/, '$1').toLowerCase();
  return bare === 'localhost' || bare === '::1' || /^127\.\d+\.\d+\.\d+$/.test(bare);
}

/** The host as it stands in an address: IPv6 literals in brackets. */
export function urlHost(host: string): string {
  return host.includes(':') && !host.startsWith('[') ? `[${host}]` : host;
}

function originHost(origin: string): string {
  try {
    return new URL(origin).hostname;
  } catch {
    return '';
  }
}

/** The data folder cannot be created, read or written; the message says which folder and why. */
export class DataFolderError extends Error {
  override readonly name = 'DataFolderError';
  constructor(dataDir: string, cause: unknown) {
    const code = (cause as { code?: unknown }).code;
    const why = cause instanceof Error ? cause.message : String(cause);
    const prefix = typeof code === 'string' && !why.startsWith(code) ? `${code}: ` : '';
    super(
      `cannot use the data folder ${dataDir} (${prefix}${why}). ` +
        'Make it writable for this user, or set QUILLORY_SERVICE_DATA to a folder that is.',
    );
  }
}

/** File-system and SQLite failures that mean the folder is missing, read-only or not ours. */
const FOLDER_FAULTS = /^(EACCES|EPERM|EROFS|ENOTDIR|ENOSPC|EEXIST|SQLITE_CANTOPEN|SQLITE_READONLY|SQLITE_IOERR|SQLITE_PERM|SQLITE_FULL)/;

/** Runs `work` on the data folder, turning a folder fault into a `DataFolderError`. */
export function inDataFolder<T>(dataDir: string, work: () => T): T {
  try {
    return work();
  } catch (err) {
    const code = (err as { code?: unknown }).code;
    if (typeof code === 'string' && FOLDER_FAULTS.test(code)) throw new DataFolderError(dataDir, err);
    throw err;
  }
}

function unique(list: string[]): string[] {
  return [...new Set(list)];
}

export function loadTokenSecret(fromEnv: string | undefined, dataDir: string): Buffer {
  if (fromEnv !== undefined && fromEnv !== '') {
    if (fromEnv.length < 32) throw new Error('QUILLORY_TOKEN_SECRET must be at least 32 characters');
    return Buffer.from(fromEnv, 'utf8');
  }
  const file = path.join(dataDir, SECRET_FILE);
  try {
    const text = readFileSync(file, 'utf8').trim();
    if ((statSync(file).mode & 0o077) !== 0) chmodSync(file, 0o600);
    if (!/^[0-9a-f]{64,}$/.test(text)) throw new Error(`${file} does not hold a token secret; remove it to make a new one`);
    return Buffer.from(text, 'hex');
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== 'ENOENT') throw err;
  }
  const secret = randomBytes(32);
  // "wx" so that two services starting on one folder never overwrite each other's key.
  try {
    writeFileSync(file, secret.toString('hex') + '\n', { mode: 0o600, flag: 'wx' });
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code === 'EEXIST') return loadTokenSecret(undefined, dataDir);
    throw err;
  }
  return secret;
}
