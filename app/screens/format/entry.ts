// Reading the dates and times a person types into the forms. The fields show
// "Mar 11, 2026" and "9:30 AM"; besides those they take the usual other ways
// of writing the same: "2026-03-11", "11 March", "March 11th", "21:30",
// "9.30pm", "noon". Empty text is no value; text that cannot be read gives
// undefined, and the field says so.

import { isIsoDate } from '../../time/time';

const monthWords = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
];
const weekdayWords = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** A month word of at least three letters that begins its month's name: "Mar", "march", "Sept". */
function monthOfWord(word: string): number | undefined {
  if (word.length < 3) return undefined;
  const index = monthWords.findIndex((name) => name.startsWith(word));
  return index === -1 ? undefined : index + 1;
}

function isWeekdayWord(word: string): boolean {
  return word.length >= 3 && weekdayWords.some((name) => name.startsWith(word));
}

function dateText(year: number, month: number, day: number): string | undefined {
  const text = `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
  return year >= 1 && isIsoDate(text) ? text : undefined;
}

/**
 * "YYYY-MM-DD", or "" for empty text, or undefined for text that is no date.
 * A date without its year takes `basisYear`.
 */
export function readDate(text: string, basisYear: number): string | undefined {
  const words = text
    .trim()
    .toLowerCase()
    .replace(/[,.]/g, ' ')
    .split(/\s+/)
    .filter((word) => word !== '');
  if (words.length === 0) return '';
  if (words.length === 1) {
    const iso = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(words[0] ?? '');
    return iso ? dateText(Number(iso[1]), Number(iso[2]), Number(iso[3])) : undefined;
  }
  // A leading weekday ("Wed, Mar 11") is read past, not checked.
  if (isWeekdayWord(words[0] ?? '')) words.shift();
  if (words.length < 2 || words.length > 3) return undefined;
  const yearWord = words[2];
  if (yearWord !== undefined && !/^\d{4}$/.test(yearWord)) return undefined;
  const year = yearWord === undefined ? basisYear : Number(yearWord);
  const dayOf = (word: string) => (/^\d{1,2}(st|nd|rd|th)?$/.test(word) ? parseInt(word, 10) : undefined);
  const [first = '', second = ''] = words;
  const monthFirst = monthOfWord(first);
  const dayFirst = dayOf(first);
  if (monthFirst !== undefined && dayOf(second) !== undefined) return dateText(year, monthFirst, dayOf(second) ?? 0);
  if (dayFirst !== undefined && monthOfWord(second) !== undefined) return dateText(year, monthOfWord(second) ?? 0, dayFirst);
  return undefined;
}

/** "HH:mm", or "" for empty text, or undefined for text that is no time of day. */
export function readTime(text: string): string | undefined {
  const written = text.trim().toLowerCase().replace(/\s+/g, ' ');
  if (written === '') return '';
  if (written === 'noon') return '12:00';
  if (written === 'midnight') return '00:00';
  const match = /^(\d{1,2})(?:[:.h]?(\d{2}))? ?(?:(a|p)\.?(?:m\.?)?)?$/.exec(written);
  if (!match) return undefined;
  let hour = Number(match[1]);
  const minute = match[2] === undefined ? 0 : Number(match[2]);
  const marker = match[3];
  if (minute > 59) return undefined;
  if (marker !== undefined) {
    if (hour < 1 || hour > 12) return undefined;
    hour = (hour % 12) + (marker === 'p' ? 12 : 0);
  } else if (hour > 23) {
    return undefined;
  }
  return `${pad(hour)}:${pad(minute)}`;
}
