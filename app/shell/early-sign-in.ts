// The sign-in page drawn by the first script, before React has loaded.
//
// A signed-out main window shows the sign-in page first. Waiting for React,
// the router and the account code to arrive and run before drawing it keeps
// the window blank for most of its start, so the first script writes the
// page's first state (no providers fetched yet, no notice) into #root as
// plain elements, and React's first render of the real page replaces them.
//
// Rules kept here:
// - painted only where React's first render is sure to be that very page:
//   not in the extra windows (/window/…), not on the bare pages (/auth/…),
//   not while signed in, not while a mailed link is pending (the page then
//   shows "Check your email"), and not for a path the router would read
//   differently (escaped characters, doubled slashes). Painting nothing is
//   always correct; painting the wrong page is not.
// - the elements are those React draws (the test beside this file compares
//   them with the real page), so nothing moves when React takes over.
// - nothing the user did meanwhile is lost: the address typed, the focus and
//   the caret go into React's field, and a submit (Enter, or the button) is
//   held back and carried out by React's form once it is there.
import { recentSignInEmail } from '../account/pending-sign-in';
import { readStoredAccount } from '../account/stored-account';
import {
  EMAIL_LABEL,
  EMAIL_PLACEHOLDER,
  LEGAL_LINKS,
  PRODUCT_MARK_TICK,
  PRODUCT_NAME,
  SEND_LINK_TEXT,
  SIGN_IN_LEAD,
  SIGN_IN_TITLE,
} from '../screens/auth/sign-in-texts';
import { isPublicPath, isWindowPath } from './layouts/layout-paths';

/** Whether the page at `pathname` shows the sign-in page at its first render. */
export function showsSignInFirst(pathname: string, storage: Storage, now: number): boolean {
  // The router reads a path decoded and tidied; such a path may turn out to
  // be one of the pages apart.
  if (!pathname.startsWith('/') || pathname.includes('%') || pathname.includes('//')) return false;
  if (isWindowPath(pathname) || isPublicPath(pathname)) return false;
  if (readStoredAccount(storage)?.isSignedIn === true) return false;
  return recentSignInEmail(now, storage) === undefined;
}

/** What the user did on the early page, read just before React replaces it. */
export interface EarlyEntry {
  value: string;
  focused: boolean;
  /** The selected range, where the field tells it (e-mail fields do not). */
  selection?: { start: number; end: number; direction: 'forward' | 'backward' | 'none' };
  /** A submit was asked for and held back. */
  submitted: boolean;
}

interface EarlyPage {
  input: HTMLInputElement;
  submitted: boolean;
}

let painted: EarlyPage | undefined;

const svgNamespace = 'http://www.w3.org/2000/svg';

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attributes: Record<string, string>,
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

function svgElement(tag: string, attributes: Record<string, string>, ...children: Node[]): SVGElement {
  const node = document.createElementNS(svgNamespace, tag) as SVGElement;
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

/** The id of the early field; React's own field gets a generated one. */
const earlyEmailId = 'sign-in-email';

/**
 * Writes the sign-in page's first state into `container` and keeps its form
 * from leaving the page: a submit is noted for React's form to carry out.
 */
export function paintSignInEarly(container: HTMLElement): void {
  const mark = svgElement(
    'svg',
    { class: 'product-mark', viewBox: '0 0 24 24', width: '28', height: '28', 'aria-hidden': 'true' },
    svgElement('rect', { x: '1', y: '1', width: '22', height: '22', rx: '6' }),
    svgElement('path', { d: PRODUCT_MARK_TICK }),
  );
  const input = element('input', {
    id: earlyEmailId,
    class: 'ui-input',
    type: 'email',
    name: 'email',
    autocomplete: 'email',
    required: '',
    placeholder: EMAIL_PLACEHOLDER,
    value: '',
  });
  const send = element('button', { type: 'submit', class: 'ui-button ui-button-primary', disabled: '' }, SEND_LINK_TEXT);
  const legal = element(
    'nav',
    { class: 'legal-links', 'aria-label': 'Legal' },
    ...LEGAL_LINKS.map((link) => element('a', { href: link.href, target: '_blank', rel: 'noreferrer noopener' }, link.text)),
  );
  const form = element(
    'form',
    { class: 'sign-in', novalidate: '' },
    element('p', { class: 'product-name' }, mark, PRODUCT_NAME),
    element('h1', { class: 'sign-in-title' }, SIGN_IN_TITLE),
    element('p', { class: 'sign-in-text' }, SIGN_IN_LEAD),
    element('label', { class: 'sign-in-label', for: earlyEmailId }, EMAIL_LABEL),
    input,
    send,
    element('footer', { class: 'sign-in-legal' }, legal),
  );
  const page: EarlyPage = { input, submitted: false };
  // As on the real page, the button is off while the field is blank; a
  // switched-off button also keeps Enter from submitting.
  input.addEventListener('input', () => {
    send.disabled = input.value.trim() === '';
  });
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (input.value.trim() !== '') page.submitted = true;
  });
  container.replaceChildren(element('main', { class: 'signed-out' }, form));
  painted = page;
}

/** Whether this page drew the early sign-in page and React has not taken it over yet. */
export function hasEarlySignIn(): boolean {
  return painted !== undefined;
}

/** What the user did on the early page, once: React's render replaces it next. */
export function takeEarlySignIn(): EarlyEntry | undefined {
  const page = painted;
  painted = undefined;
  if (!page) return undefined;
  const { input } = page;
  let selection: EarlyEntry['selection'];
  if (input.selectionStart !== null && input.selectionEnd !== null) {
    selection = { start: input.selectionStart, end: input.selectionEnd, direction: input.selectionDirection ?? 'none' };
  }
  return {
    value: input.value,
    focused: input.ownerDocument.activeElement === input,
    ...(selection ? { selection } : {}),
    submitted: page.submitted,
  };
}

/**
 * Puts `entry` into React's sign-in form in `container`: the value through
 * the field's own setter and an input event (React's change handler takes
 * it), inside `flush` so the form has rendered it before anything follows;
 * then the focus and the selection; then the held-back submit, if the field
 * is not blank (the real form ignores a blank one).
 */
export function handOverSignIn(entry: EarlyEntry, container: HTMLElement, flush: (work: () => void) => void): void {
  const form = container.querySelector<HTMLFormElement>('form.sign-in');
  const input = form?.querySelector<HTMLInputElement>('input[name="email"]');
  if (!form || !input) return;
  if (entry.value !== '') {
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
    flush(() => {
      setValue?.call(input, entry.value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }
  if (entry.focused) {
    input.focus({ preventScroll: true });
    if (entry.selection) {
      try {
        input.setSelectionRange(entry.selection.start, entry.selection.end, entry.selection.direction);
      } catch {
        // A field that keeps no selection leaves the caret where focus put it.
      }
    }
  }
  if (entry.submitted && entry.value.trim() !== '') form.requestSubmit();
}
