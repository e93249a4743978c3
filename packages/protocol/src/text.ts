// Text values and UTF-16. A string may hold a lone surrogate (half of a pair,
// e.g. an emoji cut in two); UTF-8 has no form for it, so SQLite on every side
// would store U+FFFD instead and the value would no longer be the one that
// travelled. Text values are therefore kept well formed before they are
// written, and the service refuses the rest.

const loneSurrogate = /\p{Cs}/u;
const loneSurrogates = /\p{Cs}/gu;

/** The reason of a rejected batch whose text holds a lone surrogate. */
export const malformedTextReason = 'text is not well-formed UTF-16';

export function isWellFormedText(text: string): boolean {
  return !loneSurrogate.test(text);
}

/** The text with each lone surrogate replaced by U+FFFD, as UTF-8 storage would keep it. */
export function toWellFormedText(text: string): string {
  return loneSurrogate.test(text) ? text.replace(loneSurrogates, '\ufffd') : text;
}
