// What the interface and the service both speak on the sync socket: clock
// values and the drift rule, the synced tables and their columns, changes and
// cells, the messages of both directions, the binary note frames with the
// document sync messages they carry, the socket's close codes, and the text
// forms both ends read from a note document.
export * from './hlc.js';
export * from './tables.js';
export * from './records.js';
export * from './client-messages.js';
export * from './server-messages.js';
export * from './framing.js';
export * from './note-sync.js';
export * from './close-codes.js';
export * from './text.js';
export * from './note-text.js';
