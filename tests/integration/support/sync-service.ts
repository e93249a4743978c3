// The real sync side of the local service on a free port, for tests in Node:
// an http server with `attachSync`, a temporary SQLite file and a random token
// secret. `restart` keeps the file (a service restart); `wipe` starts from a
// new file (a service that lost its history); `restoreFrom` puts back a copy
// taken by `backup` (a service restored from a backup). `now` is the
// service's clock.
import http from 'node:http';
import { randomBytes } from 'node:crypto';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import type { AddressInfo } from 'node:net';
import { attachSync } from '../../../service/src/sync/index';
import { issueAccessToken, verifyAccessToken } from '../../../service/src/auth/access-token';
import type { ServiceContext, SyncControl } from '../../../service/src/context';
import { ownNames } from '../../../service/src/http/hosts';

export interface TestSyncService {
  readonly port: number;
  readonly dir: string;
  control: SyncControl;
  db: Database.Database;
  mint(accountId: string, deviceId: string): string;
  socketUrl(token: string, port?: number): string;
  /** Copies the data file as it stands, and gives the copy's path. */
  backup(): Promise<string>;
  restart(options?: { wipe?: boolean; restoreFrom?: string }): Promise<void>;
  close(): Promise<void>;
}

export async function startSyncService(options: { now?: () => number } = {}): Promise<TestSyncService> {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillory-sync-service-'));
  const secret = randomBytes(32);
  let generation = 0;
  let server: http.Server;
  let db: Database.Database;
  let control: SyncControl & { close(): void };
  let port = 0;

  const file = () => path.join(dir, `service-${generation}.sqlite3`);
  let backups = 0;

  async function boot() {
    db = new Database(file());
    db.pragma('journal_mode = WAL');
    server = http.createServer((_req, res) => {
      res.statusCode = 404;
      res.end();
    });
    const ctx: ServiceContext = {
      config: {
        host: '127.0.0.1',
        port,
        dataDir: dir,
        publicOrigin: '',
        tokenSecret: secret,
        allowTestMint: false,
        appDist: '',
      },
      db,
      verifyAccessToken: (token) => verifyAccessToken(secret, token),
      sync: { revokeDevice: () => {}, deleteAccountData: () => {} },
      names: ownNames('127.0.0.1', port, ''),
    };
    control = attachSync(server, ctx, { now: options.now });
    ctx.sync = control;
    await new Promise<void>((resolve) => server.listen(port, '127.0.0.1', resolve));
    port = (server.address() as AddressInfo).port;
    ctx.names = ownNames('127.0.0.1', port, '');
  }

  async function shutdown() {
    control.close();
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
    db.close();
  }

  await boot();
  const service: TestSyncService = {
    get port() {
      return port;
    },
    dir,
    get control() {
      return control;
    },
    get db() {
      return db;
    },
    mint: (accountId, deviceId) => issueAccessToken(secret, { accountId, deviceId }),
    socketUrl: (token, via = port) => `ws://127.0.0.1:${via}/sync?access_token=${encodeURIComponent(token)}`,
    async backup() {
      const copy = path.join(dir, `backup-${++backups}.sqlite3`);
      await db.backup(copy);
      return copy;
    },
    async restart(options) {
      await shutdown();
      if (options?.wipe) generation += 1;
      if (options?.restoreFrom) {
        for (const suffix of ['-wal', '-shm']) rmSync(file() + suffix, { force: true });
        copyFileSync(options.restoreFrom, file());
      }
      await boot();
    },
    async close() {
      await shutdown();
      rmSync(dir, { recursive: true, force: true });
    },
  } as TestSyncService;
  return service;
}
