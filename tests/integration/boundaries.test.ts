// The interface and the service share only the protocol package: neither
// imports the other's files, and the package imports neither.
//
// Inside the interface the folders form one order, each importing only the
// folders before it: the base (host bridge, store, error text) first, the
// shell (routes, start-up, layouts) last. No two folders therefore import each
// other, directly or around a ring.
//
// One level down, inside app/screens, the shared screen folders form an order
// of their own: test doubles, then the text of dates and times, the making of
// new items, list rows, areas and the detail panel. Every other folder there is
// a feature screen, which may use any shared folder; feature screens import
// each other one way only, never both ways, directly or around a ring. The
// modules at the root (the screens' ui store) import no screen folder; the
// tests beside them check several screens together.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const root = path.resolve(import.meta.dirname, '../..');

function sources(dir: string): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === 'node_modules' || entry.name === 'dist') continue;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...sources(full));
    else if (/\.(ts|tsx|mts|mjs|js)$/.test(entry.name)) found.push(full);
  }
  return found;
}

const importPattern = /(?:from\s+|import\s*\(\s*|import\s+)['"]([^'"]+)['"]/g;

function foreignImports(folder: string, forbidden: string[]): string[] {
  const bad: string[] = [];
  for (const file of sources(path.join(root, folder))) {
    for (const match of readFileSync(file, 'utf8').matchAll(importPattern)) {
      const spec = match[1];
      const target = spec.startsWith('.') ? path.resolve(path.dirname(file), spec) : spec;
      const hits = forbidden.some((f) =>
        spec.startsWith('.')
          ? target.startsWith(path.join(root, f) + path.sep)
          : spec === `@quillory/${f}` || spec.startsWith(`@quillory/${f}/`),
      );
      if (hits) bad.push(`${path.relative(root, file)}: ${spec}`);
    }
  }
  return bad;
}

const screensDir = path.join(root, 'app/screens');
const sharedScreenOrder = ['testing', 'format', 'new-items', 'rows', 'areas', 'detail'];

interface ScreenImport {
  /** `<file>: <specifier>`, as a failure names it. */
  readonly line: string;
  /** The importing file's folder in app/screens, '' for a module at the root. */
  readonly from: string;
  readonly to: string;
}

/** Every import from one screen folder (or the root) into another, or into a root module. */
function screenImports(): ScreenImport[] {
  const found: ScreenImport[] = [];
  const folderOf = (file: string) => {
    const parts = path.relative(screensDir, file).split(path.sep);
    return parts.length === 1 ? '' : parts[0]!;
  };
  for (const file of sources(screensDir)) {
    for (const match of readFileSync(file, 'utf8').matchAll(importPattern)) {
      const spec = match[1]!;
      if (!spec.startsWith('.')) continue;
      const target = path.resolve(path.dirname(file), spec);
      if (!target.startsWith(screensDir + path.sep)) continue;
      const from = folderOf(file);
      const to = folderOf(target);
      if (from !== to || from === '') found.push({ line: `${path.relative(root, file)}: ${spec}`, from, to });
    }
  }
  return found;
}

const interfaceOrder = ['platform', 'data', 'time', 'sync', 'account', 'editor', 'ui', 'screens', 'shell'];

describe('package boundaries', () => {
  it.each([
    ['app', ['service']],
    ['service', ['app']],
    ['packages/protocol', ['app', 'service']],
  ])('%s imports nothing of %j', (folder, forbidden) => {
    expect(foreignImports(folder, forbidden)).toEqual([]);
  });

  it.each(interfaceOrder.map((folder, n) => [folder, interfaceOrder.slice(n + 1)]))(
    'app/%s imports nothing of the folders after it (%j)',
    (folder, later) => {
      expect(
        foreignImports(
          `app/${folder}`,
          later.map((f) => `app/${f}`),
        ),
      ).toEqual([]);
    },
  );

  it('places every folder of the interface in the order', () => {
    const folders = readdirSync(path.join(root, 'app'), { withFileTypes: true })
      .filter((entry) => entry.isDirectory() && !['node_modules', 'dist', 'public'].includes(entry.name))
      .map((entry) => entry.name);
    expect(folders.filter((folder) => !interfaceOrder.includes(folder))).toEqual([]);
  });
});

describe('screen folders', () => {
  const imports = screenImports();
  const features = readdirSync(screensDir, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && !sharedScreenOrder.includes(entry.name))
    .map((entry) => entry.name);

  it.each(sharedScreenOrder.map((folder, n) => [folder, sharedScreenOrder.slice(0, n)]))(
    'app/screens/%s imports no screen folder but the shared ones before it (%j)',
    (folder, earlier) => {
      const allowed = new Set(['', folder, ...earlier]);
      expect(imports.filter((i) => i.from === folder && !allowed.has(i.to)).map((i) => i.line)).toEqual([]);
    },
  );

  it('the modules at the root of app/screens import no screen folder', () => {
    const rootModules = imports.filter((i) => i.from === '' && i.to !== '' && !/\.test\.tsx?$/.test(i.line.split(':')[0]!));
    expect(rootModules.map((i) => i.line)).toEqual([]);
  });

  it('no two feature screens import each other, directly or around a ring', () => {
    const between = imports.filter((i) => features.includes(i.from) && features.includes(i.to));
    const next = new Map(features.map((f) => [f, new Set(between.filter((i) => i.from === f).map((i) => i.to))]));
    const reaches = (from: string, to: string): boolean => {
      const seen = new Set<string>();
      const stack = [from];
      while (stack.length > 0) {
        const folder = stack.pop()!;
        if (folder === to) return true;
        if (seen.has(folder)) continue;
        seen.add(folder);
        stack.push(...(next.get(folder) ?? []));
      }
      return false;
    };
    // An import lies on a ring when its target leads back to the importer.
    expect(between.filter((i) => reaches(i.to, i.from)).map((i) => i.line)).toEqual([]);
  });
});
