// What one signed-in connection may hold on the service. Passing a bound
// closes it with `closeCodes.limit` and a reason that names the bound; the
// device reconnects after every close. The bounds sit far above what the
// interface ever sends, so only a faulty or hostile client meets them.
import { maxNoteMessageBytes } from '@quillory/protocol';

/** The largest text or binary message the socket reads (a push page of big values fits). */
export const maxMessageBytes = 64 * 1024 * 1024;
/** Identifiers in a change (change, row, batch): records use 36-character UUIDs. */
export const maxIdLength = 128;
/** A clock value: 12 + 1 + 4 + 1 characters and a device identifier of up to `maxIdLength`. */
export const maxHlcLength = 18 + maxIdLength;
/** Characters of one text value (a title, a location, a reminder list). */
export const maxTextValueLength = 64 * 1024;
/** Notes one connection may have open at once. */
export const maxOpenNotes = 256;
/** Bytes of unfinished chunked note messages one connection may hold, over all its notes. */
export const maxPartialNoteBytes = maxNoteMessageBytes;
/** Messages read but not yet handled; beyond this the socket stops reading until they are. */
export const maxPendingMessages = 32;
/** Bytes waiting to go out to a client that does not read; beyond this it is cut off. */
export const maxBufferedBytes = 32 * 1024 * 1024;
/** A catch-up page ends after this many changes or about this many bytes. */
export const catchUpPageSize = 1000;
export const catchUpPageBytes = 1024 * 1024;

export { closeCodes } from '@quillory/protocol';
