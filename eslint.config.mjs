// ESLint for every TypeScript and JavaScript file of the repository: the
// recommended JavaScript and TypeScript rules, React's rules of hooks for the
// interface, and the typecheck. Formatting is Prettier's business, not the
// linter's.
import fs from 'node:fs';
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { looseProgram, programsOf, typecheckPlugin } from './scripts/eslint-typecheck.mjs';

const root = import.meta.dirname;
// The programs the types are worked out in, once for the typed rules and the
// typecheck together: each shared package's own, the service's, and the
// interface with every TypeScript file under tests/ (the cross-cutting tests,
// the scenarios, benchmarks and helpers, see tsconfig.typecheck.json). A file
// is parsed in the first program that holds it, so each folder's code reads
// its types under its own options.
const packages = fs
  .readdirSync(`${root}/packages`)
  .filter((name) => fs.existsSync(`${root}/packages/${name}/tsconfig.json`))
  .map((name) => `packages/${name}/tsconfig.json`);
const checked = programsOf(root, [...packages, 'service/tsconfig.json', 'tsconfig.typecheck.json']);
// The test runners' configuration, which no tsconfig takes in: read for the
// typed rules only.
const tools = looseProgram(root, [
  'service/vitest.config.ts',
  ...packages.map((config) => config.replace('tsconfig.json', 'vitest.config.ts')),
]);

export default defineConfig(
  {
    ignores: ['**/node_modules/', '**/dist/', 'build*/', 'artifacts/'],
  },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2023,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
  {
    // Test doubles and answers read in tests may be loosely typed.
    files: ['**/*.test.{ts,tsx}', '**/testing/**', 'tests/**'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
  {
    // The host's page script: the host fills these names in before injecting it.
    files: ['src/platform/**/*.js'],
    languageOptions: {
      globals: {
        __QUILLORY_LABEL__: 'readonly',
        __QUILLORY_TOKEN__: 'readonly',
        __QUILLORY_TRANSPARENT__: 'readonly',
        __QUILLORY_FONT_FAMILIES__: 'readonly',
      },
    },
  },
  {
    // Promises in the interface, the service and the shared packages: none
    // left floating (a rejection nobody handles is lost), none given where a
    // plain callback is expected, and no await of what is not one. These
    // rules read the types, from the programs above.
    files: ['app/**/*.{ts,tsx}', 'service/**/*.ts', 'packages/**/*.ts'],
    languageOptions: {
      parserOptions: { programs: [...checked, tools], tsconfigRootDir: root },
    },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      '@typescript-eslint/await-thenable': 'error',
    },
  },
  {
    // The compiler's errors in every file of those programs, JavaScript
    // included (those marked `// @ts-check`, such as tests/host/host.mjs):
    // each file is checked in every program that holds it, with that
    // program's options, as `tsc --noEmit -p` would.
    files: ['**/*.{ts,tsx,mts,cts,js,mjs,cjs}'],
    plugins: { quillory: typecheckPlugin(checked) },
    rules: { 'quillory/typecheck': 'error' },
  },
  {
    files: ['app/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
    },
  },
);
