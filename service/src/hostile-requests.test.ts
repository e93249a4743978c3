// Hostile requests against the service running as its own process, as users
// run it (no development mail, test tokens on for the socket cases). Each
// case expects a clear answer, and the service must still answer afterwards.
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { closeCodes } from '@quillory/protocol';
import { maxOpenNotes, maxTextValueLength } from './sync/limits.js';
import { startServiceProcess, type ServiceProcess } from './testing/harness.js';
import { mintAccess } from '../../tests/support/mint.mjs';

let service: ServiceProcess;
beforeAll(async () => {
  service = await startServiceProcess({ QUILLORY_DEV_MAIL: '0', QUILLORY_TEST_MINT: '1' });
  expect(service.origin, service.output()).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
});
afterAll(async () => {
  await service?.stop();
});

const port = () => Number(new URL(service.origin).port);

/** Sends raw bytes; resolves with the first line of the answer once the service closes the connection. */
function raw(request: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port(), '127.0.0.1', () => socket.write(request));
    let answer = '';
    socket.on('data', (d) => (answer += d.toString('latin1')));
    socket.on('error', reject);
    socket.on('close', () => resolve(answer.split('\r\n')[0] ?? ''));
  });
}

const upgrade = (target: string) =>
  raw(
    `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port()}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
      'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n',
  );

async function status(method: string, p: string, init: { headers?: Record<string, string>; body?: string } = {}) {
  return (await fetch(service.origin + p, { method, ...init })).status;
}

const mint = async (deviceId: string) => (await mintAccess(service.origin, { email: 'hostile@example.com', deviceId })).accessToken;

async function socket(deviceId: string) {
  const ws = new WebSocket(`${service.origin.replace(/^http/, 'ws')}/sync?access_token=${encodeURIComponent(await mint(deviceId))}`);
  const messages: Record<string, unknown>[] = [];
  ws.on('message', (data, isBinary) => {
    if (!isBinary) messages.push(JSON.parse(String(data)));
  });
  const closed = new Promise<{ code: number; reason: string }>((resolve) =>
    ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })),
  );
  await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
  return { ws, messages, closed };
}

/** After each case: the process runs and answers. */
async function stillAnswers() {
  expect(await status('GET', '/auth/oauth/providers')).toBe(200);
  expect(await Promise.race([service.exited.then((code) => `exited ${code}`), Promise.resolve('running')])).toBe('running');
}

const change = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  table: 'tasks',
  rowId: 't1',
  column: 'title',
  value: 'x',
  hlc: `${Date.now().toString(16).padStart(12, '0')}-0000-d`,
  deviceId: 'd',
  actor: 'a',
  batchId: 'b',
  ...over,
});

describe('the service process under hostile requests', () => {
  const token = 'eyJzdWIiOiJhIn0.c2lnbmF0dXJl';
  const http: [string, () => Promise<unknown>, unknown][] = [
    ['an upgrade with a malformed address', () => upgrade('//['), 'HTTP/1.1 400 Bad Request'],
    ['an upgrade to the start page', () => upgrade('/'), 'HTTP/1.1 404 Not Found'],
    ['an upgrade to a REST path', () => upgrade('/auth/refresh'), 'HTTP/1.1 404 Not Found'],
    ['an upgrade to the socket without a token', () => upgrade('/sync'), 'HTTP/1.1 401 Unauthorized'],
    ['an upgrade to the socket with a forged token', () => upgrade(`/sync?access_token=${token}`), 'HTTP/1.1 401 Unauthorized'],
    [
      '300 upgrades elsewhere at once, each answered and closed',
      async () => new Set(await Promise.all(Array.from({ length: 300 }, (_, i) => upgrade(`/elsewhere/${i}`)))),
      new Set(['HTTP/1.1 404 Not Found']),
    ],
    ...(
      [
        ['an absolute target naming another host', 'GET http://other.example/ HTTP/1.1\r\nHost: {own}'],
        ['an absolute target naming the service', 'POST http://{own}/auth/refresh HTTP/1.1\r\nHost: {own}\r\nContent-Length: 0'],
        ['two Host headers, the first its own', 'GET /auth/oauth/providers HTTP/1.1\r\nHost: {own}\r\nHost: other.example'],
        ['two Host headers, the same twice', 'GET / HTTP/1.1\r\nHost: {own}\r\nHost: {own}'],
        [
          'an upgrade to the socket by an absolute target',
          'GET http://other.example/sync HTTP/1.1\r\nHost: {own}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n' +
            'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==',
        ],
      ] as const
    ).map(([name, head]): [string, () => Promise<unknown>, unknown] => [
      name,
      () => raw(`${head.replaceAll('{own}', `127.0.0.1:${port()}`)}\r\n\r\n`),
      'HTTP/1.1 421 Misdirected Request',
    ]),
    ['a sign-out in text/plain', () => status('POST', '/auth/logout', { headers: { 'content-type': 'text/plain' }, body: '{}' }), 415],
    [
      'a renewal from another origin',
      () =>
        status('POST', '/auth/refresh', { headers: { 'content-type': 'application/json', origin: 'https://evil.example' }, body: '{}' }),
      403,
    ],
    ['a body that is not JSON', () => status('POST', '/auth/verify', { headers: { 'content-type': 'application/json' }, body: '{' }), 400],
    [
      'a body over the limit',
      () => status('POST', '/auth/verify', { headers: { 'content-type': 'application/json' }, body: `"${'x'.repeat(70_000)}"` }),
      413,
    ],
    ['a path that does not decode', () => status('DELETE', '/devices/%E0%A4%A'), 400],
    ['a header too large', () => status('GET', '/me', { headers: { cookie: 'c=' + 'x'.repeat(20_000) } }), 431],
    [
      'a sign-in link with no mailer',
      () =>
        status('POST', '/auth/magic-link', {
          headers: { 'content-type': 'application/json' },
          body: '{"email":"a@example.com","client":"web"}',
        }),
      503,
    ],
    ['the development inbox', () => status('GET', '/dev/mail'), 404],
  ];

  it.each(http)('%s: a clear error', async (_name, run, expected) => {
    expect(await run()).toEqual(expected);
    await stillAnswers();
  });

  it('a socket message that is not JSON closes that socket', async () => {
    const s = await socket('s-json');
    s.ws.send('{not json');
    expect((await s.closed).code).toBe(1007);
    await stillAnswers();
  });

  it('a socket frame that claims to be larger than any message closes that socket unread', async () => {
    const s = await socket('s-big');
    // A masked binary frame header announcing 2^40 bytes, and nothing after it.
    const header = Buffer.from([0x82, 0xff, 0, 0, 1, 0, 0, 0, 0, 0, 1, 2, 3, 4]);
    (s.ws as unknown as { _socket: net.Socket })._socket.write(header);
    expect((await s.closed).code).toBe(1009);
    await stillAnswers();
  });

  it('a socket that opens notes without end is closed at the bound', async () => {
    const s = await socket('s-notes');
    for (let i = 0; i <= maxOpenNotes; i++) s.ws.send(JSON.stringify({ type: 'note-open', id: `n${i}` }));
    expect(await s.closed).toEqual({ code: closeCodes.limit, reason: 'too many open notes' });
    await stillAnswers();
  });

  it('a push of malformed and oversized changes gets every id back', async () => {
    const s = await socket('s-push');
    const pushed = [
      change('unknown-table', { table: 'comments' }),
      change('object-value', { value: { a: 1 } }),
      change('fraction', { column: 'created_at', value: 0.5 }),
      change('too-long', { value: 'x'.repeat(maxTextValueLength + 1) }),
      { id: 'no-fields' },
      change('r'.repeat(200)),
      change('fine', { rowId: 't2', extra: 'dropped' }),
    ];
    s.ws.send(JSON.stringify({ type: 'push', changes: pushed }));
    const until = async (type: string) => {
      while (!s.messages.some((m) => m.type === type)) await new Promise((resolve) => setTimeout(resolve, 10));
      return s.messages.find((m) => m.type === type)!;
    };
    const ack = await until('ack');
    const reject = await until('reject');
    const answered = [...(ack.changeIds as string[]), ...(reject.batches as { changeIds: string[] }[]).flatMap((b) => b.changeIds)];
    expect(answered.sort()).toEqual(pushed.map((c) => c.id).sort());
    expect(ack.changeIds).toEqual(['fine']);
    s.ws.close();
    await stillAnswers();
  });
});

describe('the service process reached under a rebound name', () => {
  // A page of rebound.example whose name now resolves to 127.0.0.1: its
  // requests carry its own name and origin. Development mail is on, so the
  // pages that would hand out sign-in links answer too.
  let dev: ServiceProcess;
  beforeAll(async () => {
    dev = await startServiceProcess({ QUILLORY_DEV_MAIL: '1', QUILLORY_TEST_MINT: '1' });
  });
  afterAll(async () => {
    await dev?.stop();
  });
  const devPort = () => Number(new URL(dev.origin).port);

  /** One request with the given Host and Origin; resolves with its status and body. */
  function send(method: string, target: string, host: string, origin?: string) {
    return new Promise<{ status: number; body: string }>((resolve, reject) => {
      const headers: Record<string, string> = { host, 'content-type': 'application/json' };
      if (origin !== undefined) headers.origin = origin;
      const req = httpRequest({ host: '127.0.0.1', port: devPort(), method, path: target, headers }, (res) => {
        let body = '';
        res.on('data', (d: Buffer) => (body += d.toString()));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
      });
      req.on('error', reject);
      req.end(method === 'GET' || method === 'HEAD' ? undefined : '{"email":"victim@example.com","client":"web"}');
    });
  }
  const rebound = () => `rebound.example:${devPort()}`;

  const everyRoute: [string, string][] = [
    ['GET', '/auth/oauth/providers'],
    ['GET', '/auth/oauth/google/start?client=web'],
    ['GET', '/auth/oauth/google/callback?state=s&code=c'],
    ['POST', '/auth/magic-link'],
    ['POST', '/auth/verify'],
    ['POST', '/auth/refresh'],
    ['POST', '/auth/logout'],
    ['GET', '/me'],
    ['POST', '/me/deletion'],
    ['DELETE', '/me/deletion'],
    ['GET', '/devices'],
    ['DELETE', '/devices/d1'],
    ['GET', '/exports'],
    ['POST', '/exports'],
    ['GET', '/exports/e1/download'],
    ['GET', '/dev/mail'],
    ['GET', '/dev/mail/latest?email=victim%40example.com'],
    ['GET', '/dev/idp/google/authorize?state=s'],
    ['POST', '/dev/idp/google/decide'],
    ['POST', '/dev/test/mint'],
    ['OPTIONS', '/auth/verify'],
    ['GET', '/'],
    ['GET', '/auth/callback?token=t'],
  ];

  it.each(everyRoute)('%s %s under the rebound name with its matching origin: 421, nothing done', async (method, target) => {
    const answer = await send(method, target, rebound(), `http://${rebound()}`);
    expect([answer.status, answer.body]).toEqual([421, '{"error":"misdirected_request"}']);
  });

  it('a socket upgrade under the rebound name: 421', async () => {
    const answer = await new Promise<string>((resolve, reject) => {
      const socket = net.connect(devPort(), '127.0.0.1', () =>
        socket.write(
          `GET /sync?access_token=x HTTP/1.1\r\nHost: ${rebound()}\r\nOrigin: http://${rebound()}\r\nConnection: Upgrade\r\n` +
            'Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n',
        ),
      );
      let text = '';
      socket.on('data', (d) => (text += d.toString('latin1')));
      socket.on('error', reject);
      socket.on('close', () => resolve(text.split('\r\n')[0] ?? ''));
    });
    expect(answer).toBe('HTTP/1.1 421 Misdirected Request');
  });

  it('no link was mailed to the rebound page, and none is shown to it', async () => {
    expect((await send('GET', '/dev/mail', `127.0.0.1:${devPort()}`)).body).not.toContain('/auth/callback');
  });

  it.each([
    ['Origin null', 'null'],
    ['an https origin of the name the request gives', `https://localhost:${0}`],
    ["the rebound origin under the service's own name", 'http://rebound.example'],
  ])('a sign-in link asked for with %s: 403', async (_name, origin) => {
    const named = origin.replace(/:0$/, `:${devPort()}`);
    expect((await send('POST', '/auth/magic-link', `localhost:${devPort()}`, named)).status).toBe(403);
  });

  it("a sign-in link asked for by the service's own page, under each loopback name, is sent and listed with its link", async () => {
    for (const name of ['127.0.0.1', 'localhost']) {
      const own = `${name}:${devPort()}`;
      expect((await send('POST', '/auth/magic-link', own, `http://${own}`)).status).toBe(204);
      expect((await send('GET', '/dev/mail', own)).body).toContain('/auth/callback?token=');
    }
  });
});

describe('the service process on a data folder it cannot write', () => {
  it('ends with one clear line instead of a stack trace', async () => {
    const parent = mkdtempSync(path.join(tmpdir(), 'quillory-readonly-'));
    const folder = path.join(parent, 'data');
    mkdirSync(folder);
    chmodSync(parent, 0o755);
    chmodSync(folder, 0o555);
    // The superuser writes anywhere: run as nobody then.
    const prefix = process.getuid?.() === 0 ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] : [];
    const run = await startServiceProcess({}, { prefix, dataDir: folder });
    try {
      expect(await run.exited).toBe(1);
      expect(run.origin).toBe('');
      const output = run.output().trim();
      expect(output).toMatch(new RegExp(`^Quillory service: cannot use the data folder ${folder} \\(EACCES`));
      expect(output).not.toMatch(/^\s+at /m);
      expect(output.split('\n')).toHaveLength(1);
    } finally {
      await run.stop();
      rmSync(parent, { recursive: true, force: true });
    }
  });
});

describe('the service process with a device connected', () => {
  it("stops when asked to, closing the device's socket", async () => {
    const run = await startServiceProcess({ QUILLORY_TEST_MINT: '1' });
    try {
      const minted = await fetch(`${run.origin}/dev/test/mint`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: '{}',
      });
      const { accessToken } = (await minted.json()) as { accessToken: string };
      const ws = new WebSocket(`${run.origin.replace(/^http/, 'ws')}/sync?access_token=${encodeURIComponent(accessToken)}`);
      await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
      const closed = new Promise((resolve) => ws.once('close', resolve));
      await run.stop();
      // Exit code 0: it stopped by itself, not killed after waiting.
      expect(await run.exited).toBe(0);
      await closed;
    } finally {
      await run.stop();
    }
  });
});
