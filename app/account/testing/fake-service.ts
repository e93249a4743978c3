// A stand-in for the service's REST interface, installed as the global fetch:
// answers by "METHOD /path" and records every request.
import { vi } from 'vitest';

interface SeenRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
  credentials?: string;
}

type FakeAnswer = { status: number; body?: unknown; text?: string; headers?: Record<string, string> } | 'offline' | 'hang';

type FakeHandler = (req: SeenRequest) => FakeAnswer | Promise<FakeAnswer>;

export function installFakeService(routes: Record<string, FakeHandler | FakeAnswer> = {}) {
  const seen: SeenRequest[] = [];
  const table = new Map(Object.entries(routes));
  const fetchImpl = vi.fn(async (input: string | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const headers = Object.fromEntries(Object.entries((init.headers ?? {}) as Record<string, string>));
    const req: SeenRequest = {
      method: init.method ?? 'GET',
      path: url.pathname + url.search,
      headers,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
      credentials: init.credentials,
    };
    seen.push(req);
    const route = table.get(`${req.method} ${url.pathname}`);
    const answer = typeof route === 'function' ? await route(req) : (route ?? { status: 404 });
    if (answer === 'offline') throw new TypeError('Failed to fetch');
    if (answer === 'hang') {
      return new Promise<Response>((_resolve, reject) => {
        init.signal?.addEventListener('abort', () => reject(init.signal?.reason ?? new Error('aborted')));
      });
    }
    const text = answer.text ?? (answer.body !== undefined ? JSON.stringify(answer.body) : '');
    return new Response(answer.status === 204 ? null : text, { status: answer.status, headers: answer.headers });
  });
  vi.stubGlobal('fetch', fetchImpl);
  return {
    seen,
    set(route: string, handler: FakeHandler | FakeAnswer) {
      table.set(route, handler);
    },
    count(route: string) {
      return seen.filter((r) => `${r.method} ${r.path.split('?')[0]}` === route).length;
    },
  };
}

/** Web Locks with exclusive locks only, shared by every "window" of a test. */
export function installFakeLocks() {
  const queues = new Map<string, Promise<void>>();
  const locks = {
    async request<T>(name: string, options: { signal?: AbortSignal }, body: () => Promise<T>): Promise<T> {
      const before = queues.get(name) ?? Promise.resolve();
      let release!: () => void;
      const mine = new Promise<void>((r) => (release = r));
      queues.set(
        name,
        before.then(() => mine),
      );
      const aborted = new Promise<never>((_, reject) =>
        options.signal?.addEventListener('abort', () => reject(new DOMException('lock wait aborted', 'AbortError'))),
      );
      try {
        await Promise.race([before, aborted]);
      } catch (error) {
        release();
        throw error;
      }
      try {
        return await body();
      } finally {
        release();
      }
    },
  };
  vi.stubGlobal('navigator', { locks, userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)' });
  return locks;
}

export const grantBody = (userId: string, over: Record<string, unknown> = {}) => ({
  userId,
  deviceId: 'server-side-device',
  accessToken: `access-${userId}-${Math.random().toString(36).slice(2)}`,
  accessExpiresAt: Date.now() + 15 * 60 * 1000,
  ...over,
});
