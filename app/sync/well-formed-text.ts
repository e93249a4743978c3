// Note documents hold only well-formed text.
//
// A document update carries its strings as UTF-8, which has no form for a
// lone surrogate (half of a pair, e.g. an emoji cut in two): the service and
// every other device would read U+FFFD where the writing device still holds
// the half, and the note's text, snippet and search would differ for good.
// So every piece of text a local edit adds to a document (a run of text, a
// mark's or an element's attribute) has its lone surrogates replaced by U+FFFD
// before the update is encoded, exactly as the other ends will read it. The
// replacement has the same length in UTF-16, so no position moves.
//
// Each piece is judged on its own, as the update encodes it: two halves of a
// pair written as two pieces become two U+FFFD. Updates from the log or the
// service were decoded from UTF-8 and are well formed already.
import * as Y from 'yjs';
import { isWellFormedText, toWellFormedText } from '@quillory/protocol';

function isWellFormedValue(value: unknown): boolean {
  if (typeof value === 'string') return isWellFormedText(value);
  if (Array.isArray(value)) return value.every(isWellFormedValue);
  if (typeof value === 'object' && value !== null && !(value instanceof Uint8Array)) {
    return Object.entries(value).every(([key, member]) => isWellFormedText(key) && isWellFormedValue(member));
  }
  return true;
}

/** The value with every string in it well formed; the same value when it already was. */
function wellFormedValue(value: unknown): unknown {
  if (isWellFormedValue(value)) return value;
  if (typeof value === 'string') return toWellFormedText(value);
  if (Array.isArray(value)) return value.map(wellFormedValue);
  const record = value as Record<string, unknown>;
  return Object.fromEntries(Object.entries(record).map(([key, member]) => [toWellFormedText(key), wellFormedValue(member)]));
}

function repairContent(content: Y.Item['content']): void {
  if (content instanceof Y.ContentString) content.str = toWellFormedText(content.str);
  else if (content instanceof Y.ContentFormat) content.value = wellFormedValue(content.value) as typeof content.value;
  else if (content instanceof Y.ContentAny) content.arr = content.arr.map(wellFormedValue) as typeof content.arr;
  else if (content instanceof Y.ContentEmbed) content.embed = wellFormedValue(content.embed) as typeof content.embed;
}

/** Keeps the text of the document's local edits well formed, from now on. */
export function keepTextWellFormed(doc: Y.Doc): void {
  doc.on('beforeObserverCalls', (transaction: Y.Transaction) => {
    if (!transaction.local) return;
    const before = transaction.beforeState.get(doc.clientID) ?? 0;
    const after = transaction.afterState.get(doc.clientID) ?? 0;
    const structs = doc.store.clients.get(doc.clientID);
    if (after <= before || !structs) return;
    // This client's structs are in clock order: the new ones are the last.
    for (let i = Y.findIndexSS(structs, before); i < structs.length; i += 1) {
      const struct = structs[i];
      if (struct instanceof Y.Item) repairContent(struct.content);
    }
  });
}
