// The page's web storage (shared by every window of the desktop program and
// every tab of one browser origin). Pages without one, such as tests in Node,
// get a private in-memory stand-in.

class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
}

let fallback: Storage | undefined;

export function webStorage(): Storage {
  const storage = (globalThis as { localStorage?: Storage }).localStorage;
  if (storage) return storage;
  fallback ??= new MemoryStorage();
  return fallback;
}

export function createMemoryStorage(): Storage {
  return new MemoryStorage();
}

let sessionFallback: Storage | undefined;

/** This window's session storage: it outlives a reload of the window, not the program. */
export function windowSessionStorage(): Storage {
  let storage: Storage | undefined;
  try {
    storage = (globalThis as { sessionStorage?: Storage }).sessionStorage;
  } catch {
    storage = undefined;
  }
  if (storage) return storage;
  sessionFallback ??= new MemoryStorage();
  return sessionFallback;
}
