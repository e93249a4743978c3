// Reads the archives the service writes (stored, uncompressed entries) back
// into their files, for tests.

/** The entries of a ZIP of stored files, by name, as UTF-8 text. */
export function unzipStored(zip: Buffer): Map<string, string> {
  const files = new Map<string, string>();
  let at = 0;
  while (zip.readUInt32LE(at) === 0x04034b50) {
    if (zip.readUInt16LE(at + 8) !== 0) throw new Error('a compressed entry: only stored ones are written');
    const size = zip.readUInt32LE(at + 18);
    const nameLength = zip.readUInt16LE(at + 26);
    const start = at + 30 + nameLength + zip.readUInt16LE(at + 28);
    files.set(zip.subarray(at + 30, at + 30 + nameLength).toString('utf8'), zip.subarray(start, start + size).toString('utf8'));
    at = start + size;
  }
  return files;
}
