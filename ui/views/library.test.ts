import { describe, expect, it } from 'vitest';
import {
  acceptsFolder,
  droppedFolderPath,
  FolderFolds,
  libraryModel,
  libraryRows,
  renamedFolderPath,
  rowOffsets,
  rowsInView,
  type LibraryNote,
} from './library';
import { matchInSlices } from './libraryFilter';

let t = 0;
const note = (over: Partial<LibraryNote> = {}): LibraryNote => ({
  id: `n${++t}`,
  name: 'Note',
  content: '',
  updatedAt: ++t,
  ...over,
});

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
    const files = [
      note({ id: 'w', folder: 'Work' }),
      note({ id: 'w24', folder: 'Work/2024' }),
      note({ id: 'b', folder: 'b' }),
    ];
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

describe('rows in view', () => {
  const files = [
    note({ id: 'r1' }),
    note({ id: 'w1', folder: 'Work' }),
    note({ id: 'w2', folder: 'Work' }),
    note({ id: 'h1', folder: 'Home' }),
  ];
  const trashed = [note({ id: 't1' })];

  it('lays out root, folders with their drafts and renames, then the trash', () => {
    const model = libraryModel(files, [], '', new Set());
    const shape = (view: Parameters<typeof libraryRows>[1]) => {
      const { rows, rootEnd, foldersEnd } = libraryRows(model, view);
      return { rows: rows.map((r) => r.kind + ':' + r.key), rootEnd, foldersEnd };
    };
    expect(shape({ draftParent: 'Work', renaming: 'Home', trashed, trashOpen: true })).toEqual({
      rows: [
        'note:r1',
        'rename:folder:Home',
        'note:h1',
        'folder:folder:Work',
        'draft:draft:Work',
        expect.stringMatching(/^note:w/),
        expect.stringMatching(/^note:w/),
        'trash:trash',
        'trashed:trashed:t1',
        'empty-trash:empty-trash',
      ],
      rootEnd: 1,
      foldersEnd: 7,
    });
    expect(shape({ draftParent: '', renaming: null, trashed, trashOpen: false }).rows.slice(0, 2)).toEqual([
      'draft:draft:',
      'note:r1',
    ]);
    expect(shape({ draftParent: null, renaming: null, trashed: [], trashOpen: true }).rows.at(-1)).toMatch(/^note:w/);
  });

  it('finds the rows meeting a band by their heights', () => {
    const { rows } = libraryRows(libraryModel(files, [], '', new Set()), {
      draftParent: null,
      renaming: null,
      trashed: [],
      trashOpen: false,
    });
    // note 30, folder Home 36, note 30, folder Work 36, two notes 30 each
    const tops = rowOffsets(rows);
    expect([...tops]).toEqual([0, 30, 66, 96, 132, 162, 192]);
    expect(rowsInView(tops, 0, 1)).toEqual({ start: 0, end: 1 });
    expect(rowsInView(tops, 30, 66)).toEqual({ start: 1, end: 2 });
    expect(rowsInView(tops, 29, 67)).toEqual({ start: 0, end: 3 });
    expect(rowsInView(tops, -500, 5000)).toEqual({ start: 0, end: 6 });
    expect(rowsInView(tops, 5000, 6000)).toEqual({ start: 6, end: 6 });
    expect(rowsInView(rowOffsets([]), 0, 100)).toEqual({ start: 0, end: 0 });
  });
});

describe('folder folds', () => {
  it('collapses every folder of a large library, new ones too, until the user flips one', () => {
    const big = FolderFolds.forLibrary(5000);
    expect([big.has('Work'), big.has('any/new')]).toEqual([true, true]);
    const opened = big.toggled('Work');
    expect([opened.has('Work'), opened.has('Home'), opened.toggled('Work').has('Work')]).toEqual([false, true, true]);
    expect(big.expanded('Home').has('Home')).toBe(false);
    const small = FolderFolds.forLibrary(20);
    expect([small.has('Work'), small.toggled('Work').has('Work'), small.expanded('Work')]).toEqual([
      false,
      true,
      small,
    ]);
  });
});

describe('filter in slices', () => {
  it('finds the same notes as the plain filter, across slices, and stops when cancelled', () => {
    const files = Array.from({ length: 1000 }, (_, i) =>
      note({ id: `n${i}`, name: i % 7 === 0 ? 'Milk run' : 'Other', content: i % 11 === 0 ? 'BUTTERMILK' : 'bread' }),
    );
    let clock = 0;
    const queue: Array<() => void> = [];
    let found: Set<string> | null = null;
    const memo = {
      matches: (n: LibraryNote, q: string) => {
        clock += 1;
        return n.name.toLowerCase().includes(q) || n.content.toLowerCase().includes(q);
      },
    };
    matchInSlices(files, 'milk', memo, {
      done: (ids) => (found = ids),
      cancelled: () => false,
      yieldTo: (next) => queue.push(next),
      now: () => clock,
      sliceMs: 100,
    });
    expect(found).toBeNull();
    let slices = 1;
    while (queue.length) {
      queue.shift()!();
      slices++;
    }
    expect(slices).toBeGreaterThan(5);
    const expected = libraryModel(files, [], 'milk', new Set());
    expect([...found!].sort()).toEqual(expected.root.map((n) => n.id).sort());

    let cancelled = false;
    let late: Set<string> | null = null;
    matchInSlices(files, 'milk', memo, {
      done: (ids) => (late = ids),
      cancelled: () => cancelled,
      yieldTo: (next) => queue.push(next),
      now: () => clock,
      sliceMs: 100,
    });
    cancelled = true;
    while (queue.length) queue.shift()!();
    expect(late).toBeNull();
  });
});
