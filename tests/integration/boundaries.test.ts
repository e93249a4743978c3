// The interface and the service share only the protocol package: neither
// imports the other's files, and the package imports neither.
//
// Inside the interface the folders form one order, each importing only the
// folders before it: the base (host bridge, store, error text) first, the
// shell (routes, start-up, layouts) last. No two folders therefore import each
// other, directly or around a ring.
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
