import { describe, expect, it } from 'vitest';
import { createSocketTransport, type WebSocketLike } from './transport';

class FakeSocket implements WebSocketLike {
  binaryType = 'blob';
  readyState = 0;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  sent: unknown[] = [];
  closed = 0;
  constructor(readonly url: string) {}
  send(data: unknown) {
    this.sent.push(data);
  }
  close() {
    this.closed += 1;
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(resolveUrl: () => Promise<string> = async () => 'ws://x/sync') {
  const sockets: FakeSocket[] = [];
  const events: unknown[] = [];
  const transport = createSocketTransport({
    resolveUrl,
    onTokenExpired: (url) => events.push(`expired ${url}`),
    createSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
  });
  const connection = transport.open({
    onOpen: () => events.push('open'),
    onMessage: (value) => events.push(value),
    onBinary: (bytes) => events.push(Array.from(bytes)),
    onClose: () => events.push('close'),
  });
  return { sockets, events, connection };
}

describe('socket transport', () => {
  it('parses text frames, passes binary frames on, and drops sends while not open', async () => {
    const { sockets, events, connection } = setup();
    await tick();
    const socket = sockets[0];
    expect(socket.binaryType).toBe('arraybuffer');
    connection.send({ type: 'hello' });
    expect(socket.sent).toEqual([]);
    socket.open();
    connection.send({ type: 'hello' });
    connection.sendBinary(new Uint8Array([1, 2]));
    socket.onmessage!({ data: '{"type":"welcome"}' });
    socket.onmessage!({ data: new Uint8Array([3, 4]).buffer });
    expect(events).toEqual(['open', { type: 'welcome' }, [3, 4]]);
    expect(socket.sent[0]).toBe('{"type":"hello"}');
    expect(Array.from(socket.sent[1] as Uint8Array)).toEqual([1, 2]);
  });

  it('closes on text that is not JSON and reports close once', async () => {
    const { sockets, events } = setup();
    await tick();
    sockets[0].open();
    sockets[0].onmessage!({ data: 'not json' });
    expect(sockets[0].closed).toBe(1);
    sockets[0].onerror!({});
    sockets[0].onclose!({});
    expect(events).toEqual(['open', 'close']);
  });

  it.each([
    [4001, ['open', 'expired ws://x/sync', 'close']],
    [1008, ['open', 'close']],
    [1006, ['open', 'close']],
  ])('on a close with code %i tells of an expired token only for that code, before the close', async (code, expected) => {
    const { sockets, events } = setup();
    await tick();
    sockets[0].open();
    sockets[0].onclose!({ code });
    expect(events).toEqual(expected);
  });

  it('reports close when no address can be had, and never after close()', async () => {
    const failing = setup(async () => {
      throw new Error('no access token: offline');
    });
    await tick();
    expect(failing.events).toEqual(['close']);
    expect(failing.sockets).toEqual([]);

    const closedEarly = setup();
    closedEarly.connection.close();
    await tick();
    expect(closedEarly.sockets).toEqual([]);

    const closedLater = setup();
    await tick();
    closedLater.connection.close();
    closedLater.sockets[0].onclose!({});
    expect(closedLater.events).toEqual([]);
  });
});
