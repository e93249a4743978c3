// ESLint for every TypeScript and JavaScript file of the repository: the
// recommended JavaScript and TypeScript rules, and React's rules of hooks for
// the interface. Formatting is Prettier's business, not the linter's.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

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
    // rules read the types, so they run over each folder's own project.
    files: ['app/**/*.{ts,tsx}', 'service/**/*.ts', 'packages/**/*.ts'],
    languageOptions: {
      parserOptions: {
        projectService: { allowDefaultProject: ['service/vitest.config.ts', 'packages/*/vitest.config.ts'] },
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      '@typescript-eslint/await-thenable': 'error',
    },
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
