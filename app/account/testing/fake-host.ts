// A minimal desktop bridge for account tests: the credential entry, the
// usage switch, the URL opener and deep links. Installed as the page's host.
import { vi } from 'vitest';
import type { QuilloryHost } from '../../platform/host';

export interface FakeHost extends QuilloryHost {
  keychain: string | null;
  shareUsage: boolean | undefined;
  opened: string[];
  currentLinks: string[] | null;
  calls: string[];
  /** Fails the named command with this text. */
  failing: Map<string, string>;
  deliver(event: string, payload: unknown): void;
}

export function installFakeHost(label = 'main'): FakeHost {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const host: FakeHost = {
    label,
    keychain: null,
    shareUsage: undefined,
    opened: [],
    currentLinks: null,
    calls: [],
    failing: new Map(),
    async invoke(command, args = {}) {
      host.calls.push(command);
      await Promise.resolve();
      const failure = host.failing.get(command);
      if (failure !== undefined) throw new Error(failure);
      switch (command) {
        case 'keychain_get':
          return host.keychain;
        case 'keychain_set':
          host.keychain = String(args.secret);
          return null;
        case 'keychain_delete':
          host.keychain = null;
          return null;
        case 'set_share_usage':
          host.shareUsage = Boolean(args.isSharing);
          return null;
        case 'plugin:opener|open_url':
          host.opened.push(String(args.url));
          return null;
        case 'plugin:deep-link|get_current':
          return host.currentLinks;
        default:
          throw new Error(`unknown command ${command}`);
      }
    },
    async listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
    async emit(event, payload) {
      host.deliver(event, payload);
    },
    deliver(event, payload) {
      for (const h of handlers.get(event) ?? []) h(payload);
    },
  };
  vi.stubGlobal('__QUILLORY_HOST__', host);
  return host;
}
