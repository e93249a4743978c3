// One statement on one connection, the way the desktop host's database bridge
// runs it, over better-sqlite3 for tests in Node:
// - only the first statement of the text runs; the rest is ignored;
// - parameters bind by position whatever the placeholder form (?, ?NNN, :a),
//   and the number of values must equal the statement's parameter slots;
// - JSON parameter values convert as the bridge converts them (integers to
//   INTEGER, other numbers to REAL, booleans to 1/0, `{$blob}` base64 to BLOB,
//   arrays and other objects refused with the bridge's texts);
// - a text that begins with BEGIN first rolls back a transaction left open;
// - rows come back as objects keyed by column name, a later duplicate column
//   winning; blobs as `{$blob}`, non-finite reals as null;
// - failures are SQLite's own message; a preparation failure with SQLite's
//   generic error also quotes the whole text and the error's byte offset.
import type BetterSqlite3 from 'better-sqlite3';

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
type BoundValue = null | bigint | number | string | Buffer;

export class StatementFailure extends Error {
  override readonly name = 'StatementFailure';
  /** True when the database was busy (another connection holds the lock). */
  constructor(
    message: string,
    readonly busy = false,
  ) {
    super(message);
  }
}

// ------------------------------------------------------------- base64 ($blob)

const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const symbolValue = new Map([...alphabet].map((c, i) => [c.charCodeAt(0), i]));
const padByte = 61;

/** Strict, canonical, padded standard base64, with the bridge's failure texts. */
export function decodeBlobText(text: string): Buffer {
  const bytes = Buffer.from(text, 'utf8');
  const length = bytes.length;
  const r = length % 4;
  const invalid = (b: number, i: number): StatementFailure => new StatementFailure(`Invalid symbol ${b}, offset ${i}.`);
  if (r === 1) {
    const last = bytes[length - 1]!;
    if (last !== padByte && !symbolValue.has(last)) throw invalid(last, length - 1);
  }
  const bodyLength = r !== 0 ? length - r : Math.max(0, length - 4);
  for (let i = 0; i < bodyLength; i++) {
    if (!symbolValue.has(bytes[i]!)) throw invalid(bytes[i]!, i);
  }
  const symbols: number[] = [];
  let pads = 0;
  let firstPad = -1;
  for (let k = 0; bodyLength + k < length; k++) {
    const b = bytes[bodyLength + k]!;
    if (b === padByte) {
      if (k < 2) throw invalid(padByte, bodyLength + k);
      if (firstPad < 0) firstPad = k;
      pads++;
      continue;
    }
    if (firstPad >= 0) throw invalid(padByte, bodyLength + firstPad);
    if (!symbolValue.has(b)) throw invalid(b, bodyLength + k);
    symbols.push(symbolValue.get(b)!);
  }
  if (symbols.length === 1) throw new StatementFailure(`Invalid input length: ${length}`);
  if ((symbols.length + pads) % 4 !== 0 && symbols.length > 0) throw new StatementFailure('Invalid padding');
  if (symbols.length === 2 && (symbols[1]! & 0x0f) !== 0) {
    throw new StatementFailure(`Invalid last symbol ${bytes[bodyLength + 1]}, offset ${bodyLength + 1}.`);
  }
  if (symbols.length === 3 && (symbols[2]! & 0x03) !== 0) {
    throw new StatementFailure(`Invalid last symbol ${bytes[bodyLength + 2]}, offset ${bodyLength + 2}.`);
  }
  return Buffer.from(text, 'base64');
}

// ------------------------------------------------------------- values

const maxSigned = 2n ** 63n - 1n;
const minSigned = -(2n ** 63n);
const maxUnsigned = 2n ** 64n - 1n;

/** One parameter as the bridge binds it, given the value as the page sent it. */
function bindableValue(value: JsonValue): BoundValue {
  if (value === null) return null;
  if (typeof value === 'boolean') return value ? 1n : 0n;
  if (typeof value === 'number') {
    // The page sends JSON: the number's written form decides INTEGER or REAL.
    const token = JSON.stringify(value);
    if (/^-?\d+$/.test(token)) {
      const n = BigInt(token);
      if (n >= 0n && n <= maxSigned) return n;
      if (n < 0n && n >= minSigned) return n;
      if (n >= 0n && n <= maxUnsigned) return Number(n);
    }
    return value;
  }
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) throw new StatementFailure('unsupported parameter array');
  const blob = Object.prototype.hasOwnProperty.call(value, '$blob') ? value.$blob : undefined;
  if (typeof blob !== 'string') throw new StatementFailure('unsupported parameter object');
  return decodeBlobText(blob);
}

function resultValue(value: unknown): JsonValue {
  if (value === null || value === undefined) return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'bigint') return Number(value);
  if (typeof value === 'string') return value;
  if (Buffer.isBuffer(value)) return { $blob: value.toString('base64') };
  return null;
}

// ------------------------------------------------------------- statement text

interface Token {
  start: number;
  end: number;
  parameter?: { name: string | null; number: number | null };
}

/** Splits off the first statement and finds its tokens and parameters. */
function scanFirstStatement(sql: string): { text: string; tokens: Token[] } {
  const tokens: Token[] = [];
  let i = 0;
  const n = sql.length;
  const isWord = (c: string): boolean => /[A-Za-z0-9_$\u0080-\uffff]/.test(c);
  while (i < n) {
    const c = sql[i]!;
    if (/\s/.test(c)) {
      i++;
      continue;
    }
    if (c === '-' && sql[i + 1] === '-') {
      const eol = sql.indexOf('\n', i);
      i = eol < 0 ? n : eol + 1;
      continue;
    }
    if (c === '/' && sql[i + 1] === '*') {
      const close = sql.indexOf('*/', i + 2);
      i = close < 0 ? n : close + 2;
      continue;
    }
    const start = i;
    if (c === ';') {
      tokens.push({ start, end: i + 1 });
      return { text: sql.slice(0, i + 1), tokens };
    }
    if (c === "'" || c === '"' || c === '`' || c === '[') {
      const close = c === '[' ? ']' : c;
      i++;
      while (i < n) {
        if (sql[i] === close) {
          if (close !== ']' && sql[i + 1] === close) {
            i += 2;
            continue;
          }
          i++;
          break;
        }
        i++;
      }
      tokens.push({ start, end: i });
      continue;
    }
    if (c === '?') {
      i++;
      while (i < n && /\d/.test(sql[i]!)) i++;
      const digits = sql.slice(start + 1, i);
      tokens.push({ start, end: i, parameter: { name: null, number: digits ? Number(digits) : null } });
      continue;
    }
    if ((c === ':' || c === '@' || c === '$') && i + 1 < n && isWord(sql[i + 1]!)) {
      i++;
      while (i < n && isWord(sql[i]!)) i++;
      tokens.push({ start, end: i, parameter: { name: sql.slice(start, i), number: null } });
      continue;
    }
    if ((c === 'x' || c === 'X') && sql[i + 1] === "'") {
      i += 2;
      while (i < n && sql[i] !== "'") i++;
      i++;
      tokens.push({ start, end: i });
      continue;
    }
    if (isWord(c)) {
      while (i < n && isWord(sql[i]!)) i++;
      tokens.push({ start, end: i });
      continue;
    }
    i++;
    tokens.push({ start, end: i });
  }
  return { text: sql, tokens };
}

/** Rewrites every placeholder to a named slot and counts the slots as SQLite does. */
function numberParameters(text: string, tokens: Token[]): { sql: string; slots: number; positional: boolean } {
  const parameters = tokens.filter((t) => t.parameter);
  if (parameters.every((t) => t.parameter!.name === null && t.parameter!.number === null)) {
    // Only plain "?": bound in order as they stand, which keeps column names such as "?".
    return { sql: text, slots: parameters.length, positional: true };
  }
  let max = 0;
  const named = new Map<string, number>();
  let out = '';
  let last = 0;
  for (const token of tokens) {
    const p = token.parameter;
    if (!p) continue;
    let slot: number;
    if (p.name !== null) {
      slot = named.get(p.name) ?? max + 1;
      named.set(p.name, slot);
    } else if (p.number !== null) {
      if (p.number < 1 || p.number > 32766) continue; // SQLite reports these itself
      slot = p.number;
    } else {
      slot = max + 1;
    }
    max = Math.max(max, slot);
    out += text.slice(last, token.start) + `@p${slot}`;
    last = token.end;
  }
  return { sql: out + text.slice(last), slots: max, positional: false };
}

function startsWithBegin(sql: string): boolean {
  const trimmed = sql.replace(/^[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/, '');
  return trimmed.slice(0, 5).toUpperCase() === 'BEGIN';
}

type SqliteError = Error & { code?: string };

function isBusy(error: unknown): boolean {
  const code = (error as SqliteError).code;
  return code === 'SQLITE_BUSY' || code === 'SQLITE_BUSY_RECOVERY' || code === 'SQLITE_LOCKED';
}

/**
 * SQLite's generic preparation error quotes the text and the byte offset of
 * the failing token when SQLite knows one: syntax errors, and unknown columns
 * and functions. better-sqlite3 does not expose the offset, so it is found
 * again: the shortest prefix of the text that fails with the same message ends
 * at the failing token (or, for a call, at its closing parenthesis).
 */
function preparationFailure(db: BetterSqlite3.Database, sql: string, tokens: Token[], error: SqliteError): StatementFailure {
  const message = error.message;
  const located = /^near "/.test(message)
    ? 'token'
    : /^no such column: /.test(message)
      ? 'column'
      : /^(no such function: |wrong number of arguments to function )/.test(message)
        ? 'call'
        : undefined;
  if (error.code !== 'SQLITE_ERROR' || !located) return new StatementFailure(message, isBusy(error));
  const text = (t: Token): string => sql.slice(t.start, t.end);
  for (let k = 0; k < tokens.length; k++) {
    try {
      db.prepare(sql.slice(0, tokens[k]!.end));
      continue;
    } catch (prefixError) {
      if ((prefixError as Error).message !== message) continue;
    }
    let at = k;
    if (located === 'column') {
      while (at >= 2 && text(tokens[at - 1]!) === '.') at -= 2;
    } else if (located === 'call') {
      let depth = 0;
      for (; at >= 0; at--) {
        const t = text(tokens[at]!);
        if (t === ')') depth++;
        if (t === '(' && --depth === 0) break;
      }
      at = Math.max(0, at - 1);
    }
    return new StatementFailure(`${message} in ${sql} at offset ${Buffer.byteLength(sql.slice(0, tokens[at]!.start))}`);
  }
  return new StatementFailure(message);
}

/** Runs the first statement of `sql` with `params`; the rows, or a `StatementFailure`. */
export function runStatement(db: BetterSqlite3.Database, sql: string, params: readonly JsonValue[]): Record<string, JsonValue>[] {
  if (startsWithBegin(sql) && db.inTransaction) {
    try {
      db.exec('ROLLBACK');
    } catch (error) {
      throw new StatementFailure((error as Error).message, isBusy(error));
    }
  }
  const { text, tokens } = scanFirstStatement(sql);
  if (tokens.length === 0) {
    // Nothing to run: no slots, so only an empty parameter list is accepted.
    params.forEach(bindableValue);
    if (params.length !== 0) {
      throw new StatementFailure(`Wrong number of parameters passed to query. Got ${params.length}, needed 0`);
    }
    return [];
  }
  const numbered = numberParameters(text, tokens);
  let statement: BetterSqlite3.Statement;
  try {
    statement = db.prepare(numbered.sql);
  } catch (error) {
    if (error instanceof RangeError) throw new StatementFailure(error.message);
    throw preparationFailure(db, text, tokens, error as SqliteError);
  }
  const bound: Record<string, BoundValue> = {};
  const positional: BoundValue[] = [];
  params.forEach((value, index) => {
    const converted = bindableValue(value);
    if (index < numbered.slots) {
      bound[`p${index + 1}`] = converted;
      positional.push(converted);
    }
  });
  if (params.length !== numbered.slots) {
    throw new StatementFailure(`Wrong number of parameters passed to query. Got ${params.length}, needed ${numbered.slots}`);
  }
  const args = numbered.slots === 0 ? [] : numbered.positional ? positional : [bound];
  try {
    if (!statement.reader) {
      statement.run(...args);
      return [];
    }
    const names = statement.columns().map((c) => c.name);
    const rows = statement.raw(true).all(...args) as unknown[][];
    return rows.map((values) => {
      const row: Record<string, JsonValue> = {};
      for (const name of [...new Set(names)].sort(byteOrder)) row[name] = null;
      values.forEach((value, i) => {
        row[names[i]!] = resultValue(value);
      });
      return row;
    });
  } catch (error) {
    if (error instanceof StatementFailure) throw error;
    throw new StatementFailure((error as Error).message, isBusy(error));
  }
}

function byteOrder(a: string, b: string): number {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}
