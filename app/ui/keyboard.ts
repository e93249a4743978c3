// Key classification shared by the global bindings and every form: input
// method composition, Enter, text entry, and the letter a key stands for.
//
// While an input method composes (Japanese, Chinese, Korean, ...) its keys,
// Enter included, belong to the composition: nothing may act on them.

type KeyLike = Pick<KeyboardEvent, 'key' | 'code' | 'isComposing' | 'keyCode' | 'metaKey' | 'ctrlKey'>;
/** A native keyboard event, or a rendering-library event whose native event is used. */
export type AnyKeyEvent = KeyLike | { nativeEvent: KeyLike };

function nativeOf(event: AnyKeyEvent): KeyLike {
  return 'nativeEvent' in event ? event.nativeEvent : event;
}

export function isImeComposing(event: AnyKeyEvent): boolean {
  const native = nativeOf(event);
  return native.isComposing === true || native.keyCode === 229;
}

export function isEnterKey(event: AnyKeyEvent): boolean {
  return nativeOf(event).key === 'Enter' && !isImeComposing(event);
}

export function isTextEntry(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  // Some engines (and test DOMs) lack isContentEditable; the attribute tells as well.
  if (target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])')) return true;
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT';
}

/**
 * The key to match against letter bindings: a typed ASCII letter in lower
 * case; otherwise the letter of the physical key ("KeyK" gives "k"), so the
 * bindings work under layouts that type other scripts; otherwise the key.
 */
export function shortcutLetter(event: AnyKeyEvent): string {
  const { key, code } = nativeOf(event);
  if (/^[A-Za-z]$/.test(key)) return key.toLowerCase();
  const physical = /^Key([A-Z])$/.exec(code ?? '');
  if (physical) return physical[1]!.toLowerCase();
  return key;
}

export function hasModKey(event: AnyKeyEvent): boolean {
  const native = nativeOf(event);
  return native.metaKey || native.ctrlKey;
}
