// @vitest-environment jsdom
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ACCOUNT_KEY } from '../account/stored-account';
import { SIGN_IN_EMAIL_KEY, SIGN_IN_STARTED_KEY } from '../account/pending-sign-in';
import { createMemoryStorage } from '../account/web-storage';
import { installFakeService } from '../account/testing/fake-service';
import { DatabaseProvider } from '../data/database-context';
import { handOverSignIn, paintSignInEarly, showsSignInFirst, takeEarlySignIn, type EarlyEntry } from './early-sign-in';
import { createAppRouter } from './routes';

const now = Date.UTC(2026, 11, 15, 12);
const signedIn = JSON.stringify({ userId: 'user-1', isSignedIn: true });
const signedOut = JSON.stringify({ userId: 'user-1', isSignedIn: false });
const pending = { [SIGN_IN_STARTED_KEY]: String(now - 60_000), [SIGN_IN_EMAIL_KEY]: 'ada@example.com' };
const pendingLongAgo = { [SIGN_IN_STARTED_KEY]: String(now - 2 * 60 * 60_000), [SIGN_IN_EMAIL_KEY]: 'ada@example.com' };

function storageWith(items: Record<string, string>): Storage {
  const storage = createMemoryStorage();
  for (const [key, value] of Object.entries(items)) storage.setItem(key, value);
  return storage;
}

describe('showsSignInFirst', () => {
  it.each([
    ['/', {}, true],
    ['/today', {}, true],
    ['/settings/account', { [ACCOUNT_KEY]: signedOut }, true],
    ['/', { [ACCOUNT_KEY]: 'not json' }, true],
    ['/', pendingLongAgo, true],
    ['/window', {}, true],
    ['/', { [ACCOUNT_KEY]: signedIn }, false],
    ['/today', { [ACCOUNT_KEY]: signedIn }, false],
    ['/auth/callback', {}, false],
    ['/window/quick-add', {}, false],
    ['/window/notes/x', {}, false],
    ['/', pending, false],
    ['/', { [SIGN_IN_STARTED_KEY]: String(now - 60_000), [SIGN_IN_EMAIL_KEY]: '' }, false],
    ['/%61uth/callback', {}, false],
    ['//auth/callback', {}, false],
  ])('%s with %j: %s', (path, items, expected) => {
    expect(showsSignInFirst(path, storageWith(items), now)).toBe(expected);
  });
});

/**
 * The elements under `node` written out with their attributes in name order,
 * generated ids replaced by their order of appearance (a label's `for` names
 * the same number as its field's id).
 */
function canonical(node: Element): string {
  const ids = new Map<string, string>();
  const idOf = (value: string) => {
    if (!ids.has(value)) ids.set(value, `id-${ids.size}`);
    return ids.get(value)!;
  };
  const write = (current: Node): string => {
    if (current.nodeType === Node.TEXT_NODE) return JSON.stringify(current.textContent);
    if (!(current instanceof Element)) return '';
    const attributes = [...current.attributes]
      .map((a) => [a.name, ['id', 'for', 'aria-describedby'].includes(a.name) ? idOf(a.value) : a.value])
      .sort(([a], [b]) => a!.localeCompare(b!))
      .map(([name, value]) => `${name}=${JSON.stringify(value)}`);
    return `<${current.namespaceURI === 'http://www.w3.org/2000/svg' ? 'svg:' : ''}${current.localName} ${attributes.join(' ')}>${[
      ...current.childNodes,
    ]
      .map(write)
      .join('')}</>`;
  };
  return [...node.childNodes].map(write).join('\n');
}

let root: Root | undefined;
let container: HTMLElement;

beforeEach(() => {
  localStorage.clear();
  container = document.createElement('div');
  document.body.replaceChildren(container);
});
afterEach(() => {
  root?.unmount();
  root = undefined;
  takeEarlySignIn();
  vi.unstubAllGlobals();
});

/** The signed-out window at "/" as start-up renders it before the database opens. */
async function renderRealPage(into: HTMLElement): Promise<void> {
  const router = createAppRouter({ history: createMemoryHistory({ initialEntries: ['/'] }) });
  await router.load();
  root = createRoot(into);
  const target = root;
  flushSync(() =>
    target.render(
      <StrictMode>
        <DatabaseProvider db={null}>
          <RouterProvider router={router} />
        </DatabaseProvider>
      </StrictMode>,
    ),
  );
}

describe('the early sign-in page', () => {
  it('is what React draws first in a signed-out window', async () => {
    installFakeService({ 'GET /auth/oauth/providers': 'hang' });
    const early = document.createElement('div');
    paintSignInEarly(early);
    await renderRealPage(container);
    expect(container.querySelector('h1')?.textContent).toBe('Sign in');
    expect(canonical(early)).toBe(canonical(container));
  });
});

describe('handOverSignIn', () => {
  const type = (input: HTMLInputElement, value: string) => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };

  it('keeps the typed address and the focus, and sends a submit held back once', async () => {
    const service = installFakeService({ 'GET /auth/oauth/providers': 'hang', 'POST /auth/magic-link': { status: 204 } });
    paintSignInEarly(container);
    const earlyInput = container.querySelector('input')!;
    const earlyButton = container.querySelector('button')!;
    earlyInput.focus();
    type(earlyInput, 'ada@example.com');
    expect(earlyButton.disabled).toBe(false);
    // The early form never leaves the page.
    const submit = new Event('submit', { cancelable: true });
    expect(container.querySelector('form')!.dispatchEvent(submit)).toBe(false);

    const entry = takeEarlySignIn();
    expect(entry).toEqual({ value: 'ada@example.com', focused: true, submitted: true });
    await renderRealPage(container);
    handOverSignIn(entry!, container, flushSync);

    const input = container.querySelector<HTMLInputElement>('input[name="email"]')!;
    expect(input).not.toBe(earlyInput);
    expect(input.value).toBe('ada@example.com');
    expect(document.activeElement).toBe(input);
    await vi.waitFor(() => expect(container.querySelector('h1')?.textContent).toBe('Check your email'));
    expect(service.seen.filter((r) => r.path === '/auth/magic-link').map((r) => r.body)).toEqual([
      { email: 'ada@example.com', client: 'web' },
    ]);
  });

  it.each<[string, EarlyEntry]>([
    ['a blank field', { value: '   ', focused: false, submitted: true }],
    ['no submit', { value: 'ada@example.com', focused: false, submitted: false }],
  ])('submits nothing for %s', async (_name, entry) => {
    installFakeService({ 'GET /auth/oauth/providers': 'hang' });
    await renderRealPage(container);
    // A form's submit event comes at once when it is asked to submit.
    const submits = vi.fn();
    container.addEventListener('submit', submits);
    handOverSignIn(entry, container, flushSync);
    // An e-mail field drops blanks around its value.
    expect(container.querySelector<HTMLInputElement>('input[name="email"]')!.value).toBe(entry.value.trim());
    expect(submits).not.toHaveBeenCalled();
  });
});
