// What a signed-in window runs before Today is drawn: the start-up, the
// database adapter, the signed-in layout and the Today page, with everything
// they import statically. Code only needed later (the shared documents of
// notes, which the sync engine and an open note load on demand) stays out of
// that set, so the first screen never waits to load, parse and run it.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const root = path.resolve(import.meta.dirname, '../..');
const app = path.join(root, 'app');

const startModules = [
  'shell/startup.tsx',
  'data/desktop-adapter.ts',
  'data/schema.ts',
  'shell/layouts/signed-in.tsx',
  'screens/today/today-page.tsx',
];

// Statements whose module is loaded with the importer: `import ... from`,
// `export ... from` and bare `import '...'`. A dynamic `import()` is not one;
// type-only forms are erased by the compiler. Packages, the shared protocol
// included, are leaves: the bundler keeps of them only what is used.
const staticImport = /^\s*(import|export)\s+(type\s+)?([^'";]*?)\s*from\s+['"]([^'"]+)['"]|^\s*import\s+['"]([^'"]+)['"]/gm;

/** Whether the braces of an import name types only (`{ type A, type B }`). */
function onlyTypes(clause: string): boolean {
  const names = /^\{([^}]*)\}$/.exec(clause.trim());
  if (!names) return false;
  const parts = names[1]!
    .split(',')
    .map((part) => part.trim())
    .filter(Boolean);
  return parts.length > 0 && parts.every((part) => part.startsWith('type '));
}

function resolveLocal(from: string, specifier: string): string {
  const base = path.resolve(path.dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts')]) {
    if (existsSync(candidate) && !candidate.endsWith(path.sep) && /\.(ts|tsx|css)$/.test(candidate)) return candidate;
  }
  throw new Error(`${path.relative(root, from)}: cannot resolve ${specifier}`);
}

/**
 * The packages and files (relative to the repository) that the modules load
 * with them, each with the module that first imported it.
 */
function loadedWith(entries: string[]): Map<string, string | undefined> {
  const importers = new Map<string, string | undefined>();
  const queue: [string, string | undefined][] = entries.map((file) => [file, undefined]);
  while (queue.length > 0) {
    const [file, importer] = queue.shift()!;
    const key = path.relative(root, file);
    if (importers.has(key)) continue;
    importers.set(key, importer);
    if (file.endsWith('.css')) continue;
    for (const match of readFileSync(file, 'utf8').matchAll(staticImport)) {
      const [, , typeOnly, clause = '', fromSpecifier, bareSpecifier] = match;
      const specifier = fromSpecifier ?? bareSpecifier!;
      if (typeOnly || onlyTypes(clause)) continue;
      if (specifier.startsWith('.')) queue.push([resolveLocal(file, specifier), key]);
      else {
        const name = specifier.startsWith('@') ? specifier.split('/').slice(0, 2).join('/') : specifier.split('/')[0]!;
        if (!importers.has(name)) importers.set(name, key);
      }
    }
  }
  return importers;
}

/** How the start reaches the module: the chain of imports from a start module, or undefined. */
function chainTo(loaded: Map<string, string | undefined>, module: string): string[] | undefined {
  if (!loaded.has(module)) return undefined;
  const chain = [module];
  for (let at = loaded.get(module); at !== undefined; at = loaded.get(at)) chain.unshift(at);
  return chain;
}

describe('the code of a signed-in start', () => {
  const loaded = loadedWith(startModules.map((file) => path.join(app, file)));

  it('follows the start-up to the first screen', () => {
    // The walk itself: it must reach what Today is drawn with.
    expect([...loaded.keys()]).toEqual(
      expect.arrayContaining(['react', 'app/screens/calendar/time-grid.tsx', 'app/sync/engine.ts', 'app/editor/note-records.ts']),
    );
  });

  it.each([
    ['yjs', 'the shared documents of notes'],
    ['app/sync/notes.ts', 'the note store'],
    ['app/editor/conversions.ts', "the notes' conversions"],
  ])('leaves out %s (%s)', (module) => {
    expect(chainTo(loaded, module)).toBeUndefined();
  });
});
