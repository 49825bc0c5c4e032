// The library's list model and its drag rules, apart from the component so they can be tested plainly.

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

/** Groups the notes matching the filter by folder, pinned first then newest first; folders drawn flat in path order. */
export function libraryModel<T extends LibraryNote>(
  files: readonly T[],
  folders: readonly string[],
  filter: string,
  collapsed: ReadonlySet<string>,
): LibraryModel<T> {
  const q = filter.trim().toLowerCase();
  const matches = q ? files.filter((f) => f.name.toLowerCase().includes(q) || f.content.toLowerCase().includes(q)) : files.slice();
  const byFolder = new Map<string, T[]>();
  for (const f of matches) {
    const key = f.folder ?? '';
    const list = byFolder.get(key);
    if (list) list.push(f);
    else byFolder.set(key, [f]);
  }
  for (const list of byFolder.values()) list.sort((a, b) => Number(!!b.pinned) - Number(!!a.pinned) || b.updatedAt - a.updatedAt);
  const all = new Set<string>();
  const addWithParents = (path: string) => {
    // "a/b" implies "a": the parent is drawn too, so nesting always has a head to hang from.
    for (let i = path.indexOf('/'); i > 0; i = path.indexOf('/', i + 1)) all.add(path.slice(0, i));
    all.add(path);
  };
  for (const p of folders) addWithParents(p);
  for (const f of files) if (f.folder) addWithParents(f.folder);
  const paths = [...all].filter(Boolean).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const groups: FolderGroup<T>[] = [];
  for (const path of paths) {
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
