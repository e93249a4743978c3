// The lint stage's typecheck runs inside ESLint (eslint.config.mjs and
// scripts/eslint-typecheck.mjs). Here the repository's own configuration lints
// a tiny copy of the layout: a type error in the interface, in a test script,
// in the service and in a checked JavaScript helper must each be reported
// with its file, line and the compiler's message, and the typed rules must
// still find a floating promise, also in a file no tsconfig takes in.
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ESLint } from 'eslint';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { scaled } from '../support/wait';

const repo = path.resolve(import.meta.dirname, '../..');

// Small programs: the fixture's options leave out the DOM and Node's types,
// which only cost time to read. The service's options are looser than the
// interface's, so that a service module a test imports fails only there.
const files: Record<string, string> = {
  'app/tsconfig.json': JSON.stringify({
    compilerOptions: {
      target: 'ES2022',
      lib: ['ES2023'],
      module: 'ESNext',
      moduleResolution: 'Bundler',
      strict: true,
      noEmit: true,
      types: [],
    },
    include: ['**/*.ts', '**/*.tsx'],
  }),
  'service/tsconfig.json': JSON.stringify({
    compilerOptions: {
      target: 'ES2022',
      lib: ['ES2023'],
      module: 'NodeNext',
      moduleResolution: 'NodeNext',
      strict: false,
      noEmit: true,
      types: [],
    },
    include: ['src'],
  }),
  'packages/shared/tsconfig.json': JSON.stringify({
    compilerOptions: {
      target: 'ES2022',
      lib: ['ES2023'],
      module: 'NodeNext',
      moduleResolution: 'NodeNext',
      strict: true,
      noEmit: true,
      types: [],
    },
    include: ['src'],
  }),
  'packages/shared/src/index.ts': 'export const later = async (): Promise<number> => 1;\n',
  'app/clean.ts': 'export const total = (a: number, b: number): number => a + b;\n',
  'app/wrong-type.ts': '// a comment\nexport const count: number = "three";\n',
  'app/floating.ts': 'const later = async (): Promise<number> => 1;\nexport function start(): void {\n  later();\n}\n',
  'tests/scene/wrong-type.mts': 'export const ready: boolean = 1;\n',
  // The helpers come into the tests' program by being imported.
  'tests/scene/imports.mts':
    "import { echo } from '../../service/src/echo.ts';\nimport * as host from '../host/host.mjs';\n" +
    "import * as plain from '../host/plain.mjs';\nexport const said = [echo('x'), host.label, plain.label];\n",
  'tests/host/host.mjs': '// @ts-check\n/** @type {string} */\nexport const label = 42;\n',
  'tests/host/plain.mjs': '/** @type {string} */\nexport const label = 42;\n',
  'service/src/wrong-type.ts': 'export function port(): number {\n  return "8080";\n}\n',
  // Fine under the service's options, an implicit `any` under the interface's.
  'service/src/echo.ts': 'export function echo(text) {\n  return text;\n}\n',
  'service/vitest.config.ts': 'const later = async (): Promise<number> => 1;\nlater();\nexport default {};\n',
};

let root: string;
let results: ESLint.LintResult[];

beforeAll(async () => {
  root = mkdtempSync(path.join(tmpdir(), 'quillory-lint-'));
  for (const name of ['eslint.config.mjs', 'tsconfig.typecheck.json', 'scripts/eslint-typecheck.mjs']) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    cpSync(path.join(repo, name), path.join(root, name));
  }
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  symlinkSync(path.join(repo, 'node_modules'), path.join(root, 'node_modules'));
  results = await new ESLint({ cwd: root }).lintFiles(['.']);
}, scaled(60_000));

afterAll(() => {
  if (root) rmSync(root, { recursive: true, force: true });
});

/** Each file's messages as `rule line:column message`. */
function found(file: string): string[] {
  const result = results.find((r) => r.filePath === path.join(root, file));
  if (!result) throw new Error(`${file} was not linted`);
  return result.messages.map((m) => `${m.ruleId} ${m.line}:${m.column} ${m.message}`);
}

describe('lint', () => {
  it.each([
    ['app/wrong-type.ts', "quillory/typecheck 2:14 Type 'string' is not assignable to type 'number'. (TS2322)"],
    ['tests/scene/wrong-type.mts', "quillory/typecheck 1:14 Type 'number' is not assignable to type 'boolean'. (TS2322)"],
    ['service/src/wrong-type.ts', "quillory/typecheck 2:3 Type 'string' is not assignable to type 'number'. (TS2322)"],
    ['tests/host/host.mjs', "quillory/typecheck 3:14 Type 'number' is not assignable to type 'string'. (TS2322)"],
    ['service/src/echo.ts', "quillory/typecheck 1:22 Parameter 'text' implicitly has an 'any' type. (TS7006)"],
  ])('reports the compiler’s error in %s', (file, message) => {
    expect(found(file)).toEqual([message]);
  });

  it('finds floating promises with the types, in a file no tsconfig takes in too', () => {
    for (const file of ['app/floating.ts', 'service/vitest.config.ts']) {
      expect(found(file).map((m) => m.split(' ')[0])).toEqual(['@typescript-eslint/no-floating-promises']);
    }
  });

  it('leaves sound files and unchecked JavaScript alone', () => {
    for (const file of ['app/clean.ts', 'tests/scene/imports.mts', 'tests/host/plain.mjs', 'packages/shared/src/index.ts']) {
      expect(found(file)).toEqual([]);
    }
  });
});
