// Starts the real service in this process on a free port with a temporary
// data folder and an empty browser build, and records everything it logs;
// or, with `startServiceProcess`, as its own process, as it runs for users.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import type { AccessGrant, MagicLinkRequest, VerifyRequest } from '@quillory/protocol';
import { scaled } from '../../../tests/support/wait.js';
import { loadConfig } from '../config.js';
import { startService, type RunningService } from '../service.js';

export interface Harness {
  service: RunningService;
  origin: string;
  logs: string[];
  printed: string[];
  /** The service's clock: real time moved by `offset`, or `frozen` moved by `offset` when a test stops it. */
  clock: { offset: number; frozen?: number };
  close(): Promise<void>;
}

/** A temporary folder with an empty browser build in `dist`. */
function makeFolder(): { dir: string; dist: string } {
  const dir = mkdtempSync(path.join(tmpdir(), 'quillory-service-'));
  const dist = path.join(dir, 'dist');
  mkdirSync(path.join(dist, 'assets'), { recursive: true });
  writeFileSync(path.join(dist, 'index.html'), '<!doctype html><title>Quillory</title><div id=root></div>');
  writeFileSync(path.join(dist, 'assets', 'index-abcd1234.js'), 'export {};\n');
  writeFileSync(path.join(dist, '_redirects'), '/* /index.html 200\n');
  return { dir, dist };
}

export async function startHarness(env: Record<string, string> = {}): Promise<Harness> {
  const { dir, dist } = makeFolder();
  const config = loadConfig({
    QUILLORY_SERVICE_PORT: '0',
    QUILLORY_SERVICE_DATA: path.join(dir, 'data'),
    QUILLORY_APP_DIST: dist,
    // Long enough that a slow machine never sees an export ready early; tests
    // move the harness clock past it instead of waiting.
    QUILLORY_EXPORT_DELAY_MS: '60000',
    ...env,
  });
  const logs: string[] = [];
  const printed: string[] = [];
  const clock: Harness['clock'] = { offset: 0 };
  const service = await startService(config, {
    log: (l) => logs.push(l),
    print: (t) => printed.push(t),
    now: () => (clock.frozen ?? Date.now()) + clock.offset,
  });
  return {
    service,
    origin: service.origin,
    logs,
    printed,
    clock,
    async close() {
      await service.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The sign-in token of the newest mailed link. */
export function lastMailedToken(h: Harness): { token: string; link: URL } {
  const text = h.printed.at(-1) ?? '';
  const m = /(http\S+\/auth\/callback\?\S+)/.exec(text);
  if (!m) throw new Error('no mail was printed');
  const link = new URL(m[1]!);
  return { token: link.searchParams.get('token')!, link };
}

export async function call(h: Harness, method: string, p: string, body?: unknown, headers: Record<string, string> = {}) {
  const res = await fetch(h.origin + p, {
    method,
    redirect: 'manual',
    headers: { ...(body !== undefined ? { 'content-type': 'application/json' } : {}), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json: any;
  try {
    json = text ? JSON.parse(text) : undefined;
  } catch {
    json = undefined;
  }
  return { status: res.status, json, text, headers: res.headers };
}

/** Waits until `check` holds, looking again every few milliseconds. */
export async function waitFor(check: () => boolean | Promise<boolean>, timeoutMs = 20_000): Promise<void> {
  const deadline = Date.now() + scaled(timeoutMs);
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('timed out waiting for a condition');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

export const bearer = (t: string) => ({ authorization: `Bearer ${t}` });

export async function signInDesktop(h: Harness, email: string, deviceId: string) {
  const sent = await call(h, 'POST', '/auth/magic-link', { email, client: 'desktop' } satisfies MagicLinkRequest);
  if (sent.status !== 204) throw new Error(`magic link: ${sent.status}`);
  const { token } = lastMailedToken(h);
  const v = await call(h, 'POST', '/auth/verify', {
    token,
    deviceId,
    deviceName: 'Desktop app on Linux',
    platform: 'desktop',
  } satisfies VerifyRequest);
  if (v.status !== 200) throw new Error(`verify: ${v.status}`);
  // A desktop sign-in keeps its refresh token in the answer.
  return v.json as Required<AccessGrant>;
}

export interface ServiceProcess {
  /** Set once the service says where it listens. */
  origin: string;
  /** Everything it wrote to its standard output and error so far. */
  output(): string;
  /** Settles when the process ends, with its exit code (null after a signal). */
  exited: Promise<number | null>;
  stop(): Promise<void>;
}

const mainFile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'main.ts');
// The loader runs inside the service's own process, so a signal sent to the
// child reaches the service itself: tsx's command line would stand between
// them and, on a busy machine, kill the service before it had handled it.
const tsxLoader = pathToFileURL(createRequire(import.meta.url).resolve('tsx')).href;

/**
 * Runs the service's own entry point as a child process on a free port with
 * a temporary data folder. `command` may put a prefix before node (to run it
 * as another user); `dataDir` replaces the temporary data folder. Resolves
 * once it listens, or, when it ends first, with `origin` empty.
 */
export async function startServiceProcess(
  env: Record<string, string> = {},
  options: { prefix?: string[]; dataDir?: string } = {},
): Promise<ServiceProcess> {
  const { dir, dist } = makeFolder();
  const [command, ...args] = [...(options.prefix ?? []), process.execPath, '--import', tsxLoader, mainFile];
  const child = spawn(command!, args, {
    env: {
      PATH: process.env.PATH ?? '',
      QUILLORY_SERVICE_PORT: '0',
      QUILLORY_SERVICE_DATA: options.dataDir ?? path.join(dir, 'data'),
      QUILLORY_APP_DIST: dist,
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let text = '';
  child.stdout.on('data', (d: Buffer) => (text += d.toString()));
  child.stderr.on('data', (d: Buffer) => (text += d.toString()));
  const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
  const listening = await Promise.race([
    exited.then(() => undefined),
    (async () => {
      while (child.exitCode === null && child.signalCode === null) {
        const m = /listening on (http:\/\/\S+)/.exec(text);
        if (m) return m[1]!;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return undefined;
    })(),
  ]);
  return {
    origin: listening ?? '',
    output: () => text,
    exited,
    /** Asks it to stop; one that has not ended ten seconds (scaled) later is killed. */
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const kill = setTimeout(() => child.kill('SIGKILL'), scaled(10_000));
        await exited;
        clearTimeout(kill);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
