// ESLint for the UI: JavaScript's and TypeScript's recommended rules and React's hooks rules.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig([
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // A dependency list that leaves a value out says why, on that line.
      'react-hooks/exhaustive-deps': 'error',
      // Off: advice for code the React Compiler rewrites, which this app does not use. Reading a
      // ref's latest value while rendering, and resetting state in an effect when a dialog opens,
      // are sound React without it.
      'react-hooks/refs': 'off',
      'react-hooks/set-state-in-effect': 'off',
      // A leading underscore names what is there only to be skipped.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true },
      ],
    },
  },
]);
