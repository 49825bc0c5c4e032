import fc from 'fast-check';
import { describe, expect, it, vi } from 'vitest';
import { freePath } from './desktopSync';
import { fileSlug, isListablePath, listablePath, normalizeFolder, noteFilePath } from './paths';

// Pieces that trip a listing: hidden names, skipped folders, controls, separators, long text.
const tricky = fc.constantFrom(
  '.',
  '..',
  '...',
  '.NET',
  '.private',
  'node_modules',
  'Node_Modules',
  '/',
  '\\',
  '//',
  ' ',
  '\t',
  '\n',
  '\u0000',
  '\u0085',
  '\u007f',
  '\ud800',
  '\udc00',
  '😀',
  'é',
  '-',
  '?',
  ':',
  '"',
  'x'.repeat(120),
  'ü'.repeat(90),
  '.md',
  '.MD',
);
const uiText = fc
  .array(fc.oneof(tricky, fc.string({ unit: 'binary', maxLength: 12 })), { maxLength: 8 })
  .map((a) => a.join(''));
const runs = Number(process.env.KAVRO_PROPERTY_RUNS ?? 300);
// A run takes a few milliseconds: the limit grows with the count, so a hang still fails soon.
vi.setConfig({ testTimeout: Math.max(30_000, runs * 50) });

describe('note paths the UI makes', () => {
  it('are always listed again, whatever the name and folder', () => {
    fc.assert(
      fc.property(uiText, uiText, fc.integer({ min: 0, max: 120 }), (name, folder, taken) => {
        const path = noteFilePath({ name, folder });
        expect(isListablePath(path), path).toBe(true);
        // The collision rule's "-2", "-3", … keeps a listable path too.
        const takenSet = new Set(
          Array.from({ length: taken }, (_, i) =>
            (i === 0 ? path : path.replace(/\.md$/, `-${i + 1}.md`)).toLowerCase(),
          ),
        );
        expect(isListablePath(freePath(path, takenSet))).toBe(true);
        expect(normalizeFolder(normalizeFolder(folder))).toBe(normalizeFolder(folder));
      }),
      { numRuns: runs },
    );
  });

  it('that earlier versions stored get a listable path', () => {
    fc.assert(
      fc.property(uiText, (stored) => {
        expect(isListablePath(listablePath(stored))).toBe(true);
      }),
      { numRuns: runs },
    );
  });

  it.each([
    ['.NET migration plan', undefined, 'NET-migration-plan.md'],
    ['.budget', undefined, 'budget.md'],
    ['Plan', '.private', 'private/Plan.md'],
    ['Plan', 'work/node_modules', 'work/node-modules/Plan.md'],
    ['…', '../..', '….md'],
    ['Bell\u0007 note', undefined, 'Bell-note.md'],
  ])('%j in %j → %j', (name, folder, path) => {
    expect(noteFilePath({ name, folder })).toBe(path);
  });

  it.each([
    ['.hidden.md', false],
    ['a/.git/x.md', false],
    ['node_modules/x.md', false],
    ['node_modules.md', true],
    ['README.MD', false],
    ['notes.mdown', true],
    ['a//b.md', false],
    ['a/\u0085.md', false],
    ['x'.repeat(256) + '.md', false],
  ])('the listing rule: %j → %s', (path, listed) => {
    expect(isListablePath(path)).toBe(listed);
  });

  it('renames stored unlisted paths by the same rules, keeping note extensions', () => {
    expect(listablePath('.NET-migration-plan.md')).toBe('NET-migration-plan.md');
    expect(listablePath('.private/node_modules/x.markdown')).toBe('private/node-modules/x.markdown');
    expect(listablePath('a/Plan.MD')).toBe('a/Plan.md');
    expect(fileSlug('x'.repeat(300)).length).toBe(200);
  });
});
