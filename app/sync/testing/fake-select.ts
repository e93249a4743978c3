// The statements the fake database of component tests answers from its
// tables, the way SQLite would:
//   SELECT * | col, ... [, count(*) AS n] FROM table
//     [WHERE cond] [GROUP BY col] [ORDER BY col [DESC], ...] [LIMIT ? [OFFSET ?]]
// where cond combines `col IS [NOT] NULL`, comparisons (`a = b`, `<`, `<=`,
// `>`, `>=`) and `col [NOT] IN (...)` with AND, OR and parentheses; operands
// are columns, `?` parameters, numbers and 'text'. `rowid` is a row's place in its table. Anything else is not
// recognised (undefined), so the caller can refuse it by name.
import type { DbRow } from '../../data/adapter';

type Value = unknown;
type Cond = (row: DbRow, rowid: number) => boolean;
type Operand = (row: DbRow, rowid: number) => Value;

const statement =
  /^SELECT\s+(.+?)\s+FROM\s+(\w+)(?:\s+WHERE\s+(.+?))?(?:\s+GROUP BY\s+(\w+))?(?:\s+ORDER BY\s+(.+?))?(?:\s+LIMIT\s+(\?|\d+)(?:\s+OFFSET\s+(\?|\d+))?)?$/is;

class Parser {
  private at = 0;
  constructor(
    private readonly tokens: string[],
    private readonly params: readonly Value[],
    private next: { param: number },
  ) {}

  /** The words of `text`, or undefined when it holds anything else (an operator not understood). */
  static tokens(text: string): string[] | undefined {
    const pattern = /'[^']*'|\?|\(|\)|,|<=|>=|<|>|=|\w+/g;
    if (text.replace(pattern, '').trim() !== '') return undefined;
    return text.match(pattern) ?? [];
  }

  done(): boolean {
    return this.at >= this.tokens.length;
  }

  private peek(word?: string): boolean {
    const token = this.tokens[this.at];
    return token !== undefined && (word === undefined || token.toUpperCase() === word);
  }

  private take(word?: string): string {
    const token = this.tokens[this.at];
    if (token === undefined || (word !== undefined && token.toUpperCase() !== word)) throw new Error(`expected ${word ?? 'more'}`);
    this.at += 1;
    return token;
  }

  or(): Cond {
    const parts = [this.and()];
    while (this.peek('OR')) {
      this.take();
      parts.push(this.and());
    }
    return (row, id) => parts.some((p) => p(row, id));
  }

  private and(): Cond {
    const parts = [this.atom()];
    while (this.peek('AND')) {
      this.take();
      parts.push(this.atom());
    }
    return (row, id) => parts.every((p) => p(row, id));
  }

  private atom(): Cond {
    if (this.peek('(')) {
      this.take();
      const inner = this.or();
      this.take(')');
      return inner;
    }
    const left = this.operand();
    if (this.peek('IS')) {
      this.take();
      const negated = this.peek('NOT');
      if (negated) this.take();
      this.take('NULL');
      return (row, id) => (left(row, id) == null) !== negated;
    }
    const comparison = ['=', '<', '<=', '>', '>='].find((op) => this.peek(op));
    if (comparison !== undefined) {
      this.take();
      const right = this.operand();
      return (row, id) => {
        const [a, b] = [left(row, id), right(row, id)] as [string | number | null, string | number | null];
        if (a == null || b == null) return false;
        if (comparison === '=') return a === b;
        if (comparison === '<') return a < b;
        if (comparison === '<=') return a <= b;
        if (comparison === '>') return a > b;
        return a >= b;
      };
    }
    const negated = this.peek('NOT');
    if (negated) this.take();
    this.take('IN');
    this.take('(');
    const list: Operand[] = [];
    while (!this.peek(')')) {
      list.push(this.operand());
      if (this.peek(',')) this.take();
    }
    this.take(')');
    return (row, id) => {
      const value = left(row, id);
      if (value == null) return false;
      return list.some((item) => item(row, id) === value) !== negated;
    };
  }

  private operand(): Operand {
    const token = this.take();
    if (token === '?') {
      const value = this.params[this.next.param++];
      return () => value;
    }
    if (/^\d+$/.test(token)) return () => Number(token);
    if (token.startsWith("'")) return () => token.slice(1, -1);
    if (token.toLowerCase() === 'rowid') return (_row, id) => id;
    return (row) => row[token] ?? null;
  }
}

/** The rows `sql` selects from `tables`, or undefined for a statement of another shape. */
export function fakeSelect(tables: ReadonlyMap<string, readonly DbRow[]>, sql: string, params: readonly Value[] = []): DbRow[] | undefined {
  const match = statement.exec(sql.trim());
  if (!match) return undefined;
  const [, columnsText, table, whereText, groupBy, orderText, limitText, offsetText] = match;
  const next = { param: 0 };
  let where: Cond = () => true;
  if (whereText !== undefined) {
    const tokens = Parser.tokens(whereText);
    if (!tokens) return undefined;
    const parser = new Parser(tokens, params, next);
    try {
      where = parser.or();
    } catch {
      return undefined;
    }
    if (!parser.done()) return undefined;
  }
  const columns = columnsText!.split(',').map((c) => c.trim());
  const counted = columns.findIndex((c) => /^count\(\*\)\s+AS\s+\w+$/i.test(c));
  const countName = counted >= 0 ? columns[counted]!.split(/\s+/).pop()! : undefined;
  const plain = columns.filter((_c, i) => i !== counted);
  if (!plain.every((c) => c === '*' || /^\w+$/.test(c))) return undefined;

  let rows = (tables.get(table!) ?? []).map((row, id) => ({ row, id })).filter(({ row, id }) => where(row, id));
  if (orderText !== undefined) {
    const keys = orderText.split(',').map((part) => {
      const [name, direction, ...rest] = part.trim().split(/\s+/);
      return { name: name!, sign: direction?.toUpperCase() === 'DESC' ? -1 : 1, known: /^\w+$/.test(name!) && rest.length === 0 };
    });
    if (!keys.every((key) => key.known)) return undefined;
    rows = [...rows].sort((a, b) => {
      for (const { name, sign } of keys) {
        const x = (name.toLowerCase() === 'rowid' ? a.id : a.row[name]) as string | number | null;
        const y = (name.toLowerCase() === 'rowid' ? b.id : b.row[name]) as string | number | null;
        if (x === y) continue;
        if (x == null) return -sign;
        if (y == null) return sign;
        return x < y ? -sign : sign;
      }
      return a.id - b.id;
    });
  }
  const numberOf = (text: string | undefined): number | undefined =>
    text === undefined ? undefined : text === '?' ? Number(params[next.param++]) : Number(text);
  const limit = numberOf(limitText);
  const offset = numberOf(offsetText) ?? 0;
  const project = (row: DbRow): DbRow =>
    plain.includes('*') ? { ...row } : Object.fromEntries(plain.map((column) => [column, row[column] ?? null]));

  let result: DbRow[];
  if (countName !== undefined) {
    const groups = new Map<unknown, DbRow[]>();
    for (const { row } of rows) {
      const key = groupBy === undefined ? undefined : (row[groupBy] ?? null);
      groups.set(key, [...(groups.get(key) ?? []), row]);
    }
    if (groupBy === undefined && groups.size === 0) groups.set(undefined, []);
    result = [...groups.values()].map((members) => ({ ...(members[0] ? project(members[0]) : {}), [countName]: members.length }));
  } else {
    result = rows.map(({ row }) => project(row));
  }
  return limit === undefined ? result.slice(offset) : result.slice(offset, offset + limit);
}
