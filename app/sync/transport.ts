// The sync socket as a `SyncTransport`: a WebSocket on the address that
// `resolveUrl` gives for each connection (a fresh access token each time).
// Text frames are JSON messages; binary frames are note frames. Close is
// reported at most once per connection and never after `close()`. A close
// for an expired access token is told first, so the next address carries a
// fresh one.
import { closeCodes } from '@quillory/protocol';
import type { SyncTransport, TransportCallbacks, TransportConnection } from './engine';

/** The part of the WebSocket interface the transport uses (the browser's, or the `ws` package's in Node). */
export interface WebSocketLike {
  binaryType: string;
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string | ArrayBufferLike | Uint8Array): void;
  close(): void;
}

type WebSocketFactory = (url: string) => WebSocketLike;

const OPEN = 1;

export function createSocketTransport(options: {
  resolveUrl: () => Promise<string>;
  createSocket?: WebSocketFactory;
  /** The service closed a socket because the access token in `url` expired. */
  onTokenExpired?: (url: string) => void;
}): SyncTransport {
  const createSocket = options.createSocket ?? ((url: string) => new WebSocket(url) as unknown as WebSocketLike);
  return {
    open(callbacks: TransportCallbacks): TransportConnection {
      let closed = false;
      let reported = false;
      let socket: WebSocketLike | undefined;
      const reportClose = () => {
        if (reported || closed) return;
        reported = true;
        callbacks.onClose();
      };
      options.resolveUrl().then(
        (url) => {
          if (closed) return;
          try {
            socket = createSocket(url);
          } catch {
            reportClose();
            return;
          }
          socket.binaryType = 'arraybuffer';
          socket.onopen = () => {
            if (!closed) callbacks.onOpen();
          };
          socket.onmessage = (event) => {
            if (closed) return;
            const data = event.data;
            if (data instanceof ArrayBuffer) return callbacks.onBinary(new Uint8Array(data));
            if (ArrayBuffer.isView(data)) {
              return callbacks.onBinary(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
            }
            let value: unknown;
            try {
              if (typeof data !== 'string') throw new TypeError('not text');
              value = JSON.parse(data);
            } catch {
              socket?.close();
              return;
            }
            callbacks.onMessage(value);
          };
          socket.onclose = (event) => {
            if ((event as { code?: unknown } | null)?.code === closeCodes.tokenExpired) options.onTokenExpired?.(url);
            reportClose();
          };
          socket.onerror = () => {
            socket?.close();
            reportClose();
          };
        },
        () => reportClose(),
      );
      return {
        send(value) {
          if (!closed && socket && socket.readyState === OPEN) socket.send(JSON.stringify(value));
        },
        sendBinary(bytes) {
          if (!closed && socket && socket.readyState === OPEN) socket.send(bytes.slice());
        },
        close() {
          closed = true;
          socket?.close();
        },
      };
    },
  };
}

/** Timers over the script's own timeout functions. */
export const scriptTimers = {
  after(ms: number, callback: () => void): () => void {
    const handle = setTimeout(callback, ms);
    return () => clearTimeout(handle);
  },
};
