// The note frames are one wire format for both ends of the socket: the service
// uses the interface's own encoder and reassembler.
export {
  createNoteReassembler,
  decodeNoteFrame,
  encodeNoteFrame,
  frameChunk,
  frameLast,
  frameWhole,
  maxNoteMessageBytes,
  noteChunkBytes,
  splitNoteMessage,
  type NoteFrame,
} from "../../../app/sync/framing.js";
