// The library's list model and its drag rules, apart from the component so they can be tested plainly.
import { includesLower } from './caseless';

export interface LibraryNote {
  id: string;
  name: string;
  content: string;
  folder?: string;
  pinned?: boolean;
  updatedAt: number;
}

export interface FolderGroup<T> {
  path: string;
  depth: number;
  notes: T[];
  /** Matching notes directly in this folder. */
  count: number;
}

export interface LibraryModel<T> {
  root: T[];
  folders: FolderGroup<T>[];
}

/** Which folders are collapsed: a Set of paths, or `FolderFolds`. */
export interface Collapsed {
  has(path: string): boolean;
}

/** The filter text as matching uses it: trimmed and lower-cased. */
export const filterQuery = (filter: string) => filter.trim().toLowerCase();

/** Whether a note matches a query made by `filterQuery`: its name or text contains it, case ignored. */
export function noteMatches(note: LibraryNote, q: string): boolean {
  return !q || includesLower(note.name, q) || includesLower(note.content, q);
}

/**
 * Groups the notes matching the filter by folder, pinned first then newest first; folders drawn
 * flat in path order. `matched` (the ids that match, worked out beforehand) spares the text search.
 */
export function libraryModel<T extends LibraryNote>(
  files: readonly T[],
  folders: readonly string[],
  filter: string,
  collapsed: Collapsed,
  matched?: ReadonlySet<string>,
): LibraryModel<T> {
  const q = filterQuery(filter);
  const matches = !q ? files.slice() : files.filter((f) => (matched ? matched.has(f.id) : noteMatches(f, q)));
  const byFolder = new Map<string, T[]>();
  for (const f of matches) {
    const key = f.folder ?? '';
    const list = byFolder.get(key);
    if (list) list.push(f);
    else byFolder.set(key, [f]);
  }
  for (const list of byFolder.values())
    list.sort((a, b) => Number(!!b.pinned) - Number(!!a.pinned) || b.updatedAt - a.updatedAt);
  const groups: FolderGroup<T>[] = [];
  for (const path of folderPaths(files, folders)) {
    const notes = byFolder.get(path) ?? [];
    if (q && !notes.length) continue;
    groups.push({
      path,
      depth: path.split('/').length - 1,
      notes: collapsed.has(path) && !q ? [] : notes,
      count: notes.length,
    });
  }
  return { root: byFolder.get('') ?? [], folders: groups };
}

/** Every folder the library draws: the given ones, those of the notes, and their parents, in path order. */
export function folderPaths(files: readonly LibraryNote[], folders: readonly string[]): string[] {
  const all = new Set<string>();
  const addWithParents = (path: string) => {
    if (all.has(path)) return;
    // "a/b" implies "a": the parent is drawn too, so nesting always has a head to hang from.
    for (let i = path.indexOf('/'); i > 0; i = path.indexOf('/', i + 1)) all.add(path.slice(0, i));
    all.add(path);
  };
  for (const p of folders) addWithParents(p);
  for (const f of files) if (f.folder) addWithParents(f.folder);
  return [...all].filter(Boolean).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** Libraries with more notes than this open with every folder collapsed. */
export const COLLAPSE_ABOVE_NOTES = 500;

/** Collapsed folders as a default and the paths the user flipped from it, so new folders follow the default. */
export class FolderFolds implements Collapsed {
  constructor(
    readonly byDefault: boolean,
    private readonly flipped: ReadonlySet<string> = new Set(),
  ) {}

  /** Folds for a library of `notes` notes: all collapsed when it is large. */
  static forLibrary(notes: number): FolderFolds {
    return new FolderFolds(notes > COLLAPSE_ABOVE_NOTES);
  }

  has(path: string): boolean {
    return this.byDefault !== this.flipped.has(path);
  }

  toggled(path: string): FolderFolds {
    const flipped = new Set(this.flipped);
    if (flipped.has(path)) flipped.delete(path);
    else flipped.add(path);
    return new FolderFolds(this.byDefault, flipped);
  }

  expanded(path: string): FolderFolds {
    return this.has(path) ? this.toggled(path) : this;
  }
}

/** One drawn line of the library, in order; the panel renders only those in view. */
export type LibraryRow<T> =
  | { kind: 'note'; key: string; note: T; indent: number }
  | { kind: 'folder'; key: string; group: FolderGroup<T> }
  | { kind: 'rename'; key: string; group: FolderGroup<T> }
  | { kind: 'draft'; key: string; parent: string; indent: number }
  | { kind: 'trash'; key: string; count: number }
  | { kind: 'trashed'; key: string; note: T }
  | { kind: 'empty-trash'; key: string };

export interface LibraryRows<T> {
  rows: LibraryRow<T>[];
  /** Rows [0, rootEnd) sit in the root group, [rootEnd, foldersEnd) are the folders, the rest the trash. */
  rootEnd: number;
  foldersEnd: number;
}

/** The model laid out as rows, with the folder inputs and the trash section in their places. */
export function libraryRows<T extends LibraryNote>(
  model: LibraryModel<T>,
  view: { draftParent: string | null; renaming: string | null; trashed: readonly T[]; trashOpen: boolean },
): LibraryRows<T> {
  const rows: LibraryRow<T>[] = [];
  const draft = (parent: string, indent: number) => {
    if (view.draftParent === parent) rows.push({ kind: 'draft', key: `draft:${parent}`, parent, indent });
  };
  draft('', 8);
  for (const n of model.root) rows.push({ kind: 'note', key: n.id, note: n, indent: 8 });
  const rootEnd = rows.length;
  for (const g of model.folders) {
    rows.push({ kind: view.renaming === g.path ? 'rename' : 'folder', key: `folder:${g.path}`, group: g });
    draft(g.path, noteIndent(g.path));
    for (const n of g.notes) rows.push({ kind: 'note', key: n.id, note: n, indent: noteIndent(g.path) });
  }
  const foldersEnd = rows.length;
  if (view.trashed.length > 0) {
    rows.push({ kind: 'trash', key: 'trash', count: view.trashed.length });
    if (view.trashOpen) {
      for (const n of view.trashed) rows.push({ kind: 'trashed', key: `trashed:${n.id}`, note: n });
      rows.push({ kind: 'empty-trash', key: 'empty-trash' });
    }
  }
  return { rows, rootEnd, foldersEnd };
}

/** Height of each kind of row in px, as the stylesheet draws them (a folder head has space above). */
export const ROW_HEIGHT = 30;
export const FOLDER_HEIGHT = 36;
/** The trash head with the rule and space above the section. */
export const TRASH_HEAD_HEIGHT = 61;

export function rowHeight(row: LibraryRow<unknown>): number {
  return row.kind === 'folder' ? FOLDER_HEIGHT : row.kind === 'trash' ? TRASH_HEAD_HEIGHT : ROW_HEIGHT;
}

/** The top of every row and, last, the end of the list, in px from the first row's top. */
export function rowOffsets(rows: readonly LibraryRow<unknown>[]): Float64Array {
  const tops = new Float64Array(rows.length + 1);
  for (let i = 0; i < rows.length; i++) tops[i + 1] = tops[i] + rowHeight(rows[i]);
  return tops;
}

/** The rows [start, end) that meet the band [top, bottom) (px from the first row's top), found by halving. */
export function rowsInView(tops: Float64Array, top: number, bottom: number): { start: number; end: number } {
  const n = tops.length - 1;
  // First row whose bottom is below `top`.
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid + 1] > top) hi = mid;
    else lo = mid + 1;
  }
  const start = lo;
  // First row whose top is at or below `bottom`.
  hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid] >= bottom) hi = mid;
    else lo = mid + 1;
  }
  return { start, end: Math.max(start, lo) };
}

export const lastSegment = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** Whether a target (""=root) takes a dragged folder: not itself, not inside itself. */
export function acceptsFolder(target: string, folder: string): boolean {
  return !(target === folder || target.startsWith(`${folder}/`));
}

/** Where a folder dropped on a target ends up. */
export function droppedFolderPath(target: string, folder: string): string {
  const seg = lastSegment(folder);
  return target ? `${target}/${seg}` : seg;
}

/** The new path of a folder renamed in place: its parent part plus the typed name. */
export function renamedFolderPath(path: string, text: string): string {
  return path.slice(0, path.lastIndexOf('/') + 1) + text;
}

/** Indentation of a folder head and of its notes, in px. */
export const headIndent = (path: string) => 8 + 14 * (path.split('/').length - 1);
export const noteIndent = (path: string) => 20 + 14 * (path.split('/').length - 1);
