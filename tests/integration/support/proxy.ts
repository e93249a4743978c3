// A TCP proxy that makes the network misbehave, deterministically from a seed:
// it delays every chunk by a random few milliseconds (order kept), and drops
// connections at random moments. `cutAll` drops every connection at once;
// `setOffline` refuses new connections until switched back.
import net from 'node:net';
import type { AddressInfo } from 'node:net';

export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The environment variable that replays one seeded fault run. */
const FAULT_SEED_VARIABLE = 'QUILLORY_FAULT_SEED';

/** The seeds of a fault test: the one in QUILLORY_FAULT_SEED when set, else the given ones. */
export function faultSeeds(defaults: readonly number[]): number[] {
  const text = process.env[FAULT_SEED_VARIABLE];
  if (text === undefined || text.trim() === '') return [...defaults];
  const seed = Number(text);
  if (!Number.isSafeInteger(seed)) throw new Error(`${FAULT_SEED_VARIABLE} is not an integer: ${text}`);
  return [seed];
}

/** Runs one seeded fault run; when it fails, the failure names the seed and how to replay it. */
export async function withFaultSeed<T>(seed: number, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    const replay = `fault run with seed ${seed} failed; replay it with ${FAULT_SEED_VARIABLE}=${seed}`;
    console.error(replay);
    if (error instanceof Error) error.message = `${error.message}\n${replay}`;
    throw error;
  }
}

export interface ChaosProxy {
  readonly port: number;
  /** Connections accepted so far. */
  readonly accepted: number;
  cutAll(): void;
  setOffline(offline: boolean): void;
  /** Stops random drops and delays; existing connections stay. */
  calm(): void;
  close(): Promise<void>;
}

export async function startChaosProxy(options: {
  targetPort: number;
  seed: number;
  maxDelayMs?: number;
  /** Chance per chunk that the connection is dropped right there. */
  dropChance?: number;
}): Promise<ChaosProxy> {
  const random = seededRandom(options.seed);
  let maxDelayMs = options.maxDelayMs ?? 15;
  let dropChance = options.dropChance ?? 0.02;
  let offline = false;
  const pairs = new Set<{ a: net.Socket; b: net.Socket }>();

  let accepted = 0;
  const server = net.createServer((client) => {
    accepted += 1;
    if (offline) {
      client.destroy();
      return;
    }
    const upstream = net.connect(options.targetPort, '127.0.0.1');
    const pair = { a: client, b: upstream };
    pairs.add(pair);
    const cut = () => {
      pairs.delete(pair);
      client.destroy();
      upstream.destroy();
    };
    const relay = (from: net.Socket, to: net.Socket, namesTarget = false) => {
      let tail = Promise.resolve();
      // As a reverse proxy does, the request that opens a connection names
      // the service by its own address: the service answers only to its names.
      let head: Buffer | undefined = namesTarget ? Buffer.alloc(0) : undefined;
      from.on('data', (data: Buffer) => {
        let chunk = data;
        if (head) {
          head = Buffer.concat([head, data]);
          const end = head.indexOf('\r\n\r\n');
          if (end < 0) return;
          const fields = head
            .subarray(0, end)
            .toString('latin1')
            .replace(/^host:.*$/im, `Host: 127.0.0.1:${options.targetPort}`);
          chunk = Buffer.concat([Buffer.from(fields, 'latin1'), head.subarray(end)]);
          head = undefined;
        }
        if (dropChance > 0 && random() < dropChance) return cut();
        const delay = Math.floor(random() * maxDelayMs);
        tail = tail.then(
          () =>
            new Promise<void>((resolve) =>
              setTimeout(() => {
                if (!to.destroyed) to.write(chunk);
                resolve();
              }, delay),
            ),
        );
      });
      from.on('close', () => void tail.then(cut));
      from.on('error', cut);
    };
    relay(client, upstream, true);
    relay(upstream, client);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const cutAll = () => {
    for (const pair of [...pairs]) {
      pairs.delete(pair);
      pair.a.destroy();
      pair.b.destroy();
    }
  };
  return {
    port: (server.address() as AddressInfo).port,
    get accepted() {
      return accepted;
    },
    cutAll,
    setOffline(value) {
      offline = value;
    },
    calm() {
      maxDelayMs = 0;
      dropChance = 0;
    },
    async close() {
      cutAll();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
