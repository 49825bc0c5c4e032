import { describe, expect, it } from 'vitest';
import { acceptsFolder, droppedFolderPath, libraryModel, renamedFolderPath, type LibraryNote } from './library';

let t = 0;
const note = (over: Partial<LibraryNote> = {}): LibraryNote => ({ id: `n${++t}`, name: 'Note', content: '', updatedAt: ++t, ...over });

describe('library model', () => {
  it('filters by name or content in any case and drops folders without matches', () => {
    const files = [
      note({ id: 'a', name: 'Shopping', content: 'eggs, Milk' }),
      note({ id: 'b', name: 'MILKSHAKE' }),
      note({ id: 'c', name: 'Other', folder: 'Work' }),
      note({ id: 'd', name: 'x', content: 'buttermilk', folder: 'Home' }),
    ];
    const m = libraryModel(files, ['Empty'], 'milk', new Set());
    expect(m.root.map((n) => n.id).sort()).toEqual(['a', 'b']);
    expect(m.folders.map((f) => f.path)).toEqual(['Home']);
  });

  it('puts pinned first, newest first within each kind', () => {
    const files = [
      note({ id: 'old-pin', pinned: true, updatedAt: 1 }),
      note({ id: 'new', updatedAt: 50 }),
      note({ id: 'new-pin', pinned: true, updatedAt: 40 }),
      note({ id: 'old', updatedAt: 2 }),
    ];
    expect(libraryModel(files, [], '', new Set()).root.map((n) => n.id)).toEqual(['new-pin', 'old-pin', 'new', 'old']);
  });

  it('collapses only a folder’s own notes, keeps subfolders, orders paths plainly', () => {
    const files = [note({ id: 'w', folder: 'Work' }), note({ id: 'w24', folder: 'Work/2024' }), note({ id: 'b', folder: 'b' })];
    const m = libraryModel(files, ['a', 'Work'], '', new Set(['Work']));
    expect(m.folders.map((f) => [f.path, f.depth, f.notes.map((n) => n.id), f.count])).toEqual([
      ['Work', 0, [], 1],
      ['Work/2024', 1, ['w24'], 1],
      ['a', 0, [], 0],
      ['b', 0, ['b'], 1],
    ]);
  });

  it('shows matching notes of a collapsed folder while filtering', () => {
    const m = libraryModel([note({ id: 'w', name: 'milk', folder: 'Work' })], [], 'milk', new Set(['Work']));
    expect(m.folders[0].notes.map((n) => n.id)).toEqual(['w']);
  });
});

describe('folder drops and renames', () => {
  it.each([
    ['Work/2024', 'Work', false],
    ['Work', 'Work', false],
    ['Workshop', 'Work', true],
    ['', 'Work/2024', true],
    ['Home', 'Work/2024', true],
  ])('target %j accepts %j: %s', (target, folder, ok) => expect(acceptsFolder(target, folder)).toBe(ok));

  it.each([
    ['', 'Work/2024', '2024'],
    ['Home', 'Work/2024', 'Home/2024'],
  ])('dropping on %j moves %s to %s', (target, folder, to) => expect(droppedFolderPath(target, folder)).toBe(to));

  it('renames within the parent', () => {
    expect(renamedFolderPath('Work/2024', 'Archive')).toBe('Work/Archive');
    expect(renamedFolderPath('Work', 'Jobs')).toBe('Jobs');
  });
});

describe('nested folders', () => {
  it('draws the parents of a nested folder that nobody created', () => {
    const m = libraryModel([note({ id: 'x', folder: 'a/b/c' })], ['Work/2024'], '', new Set());
    expect(m.folders.map((f) => [f.path, f.depth])).toEqual([
      ['Work', 0],
      ['Work/2024', 1],
      ['a', 0],
      ['a/b', 1],
      ['a/b/c', 2],
    ]);
  });
});
